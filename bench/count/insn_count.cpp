// insn_count: a qemu TCG plugin that counts the guest instructions a program executes (qemu-user 7.2, plugin API
// version 1). Built with the host compiler:
//   g++ -O2 -shared -fPIC -o insn_count.so bench/count/insn_count.cpp
// Run:
//   qemu-aarch64 -plugin ./insn_count.so[,out=FILE][,profile=N] PROGRAM ARGS
// At exit it writes "insns <total>" to FILE (stderr without one). With profile=N it also writes the N functions
// that executed the most instructions, one "<count> <symbol>" line each, by the symbol the first instruction of a
// translated block lies in (blocks end at branches, so a block seldom spans two functions).
//
// Counting adds each translated block's instruction count to a counter inline, every time the block runs, without a
// call into the plugin. The counters are plain 64-bit adds: exact for a guest that runs one thread at a time.
//
// qemu packages no plugin header here: the few entry points used are declared below with the plugin API's C
// signatures (qemu/qemu-plugin.h of qemu 7.2).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

extern "C" {
typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
void qemu_plugin_register_vcpu_tb_exec_inline(
    struct qemu_plugin_tb *tb, enum qemu_plugin_op op, void *ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
const char *qemu_plugin_insn_symbol(const struct qemu_plugin_insn *insn);

__attribute__((visibility("default"))) extern const int qemu_plugin_version;
__attribute__((visibility("default"))) int qemu_plugin_install(
    qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv);
}

const int qemu_plugin_version = 1;

namespace {

uint64_t total = 0;
std::string outPath;
size_t profileRows = 0;
// Instructions per function (profile mode); std::map keeps each counter at one address for the inline adds.
std::map<std::string, uint64_t> perSymbol;
std::mutex translationLock;

void on_translation(qemu_plugin_id_t, struct qemu_plugin_tb *tb)
{
    size_t n = qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &total, n);
    if (profileRows == 0 || n == 0) {
        return;
    }
    const char *symbol = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0));
    std::lock_guard<std::mutex> hold(translationLock);
    uint64_t *counter = &perSymbol[symbol != nullptr ? symbol : "(no symbol)"];
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, counter, n);
}

void on_exit(qemu_plugin_id_t, void *)
{
    FILE *out = stderr;
    if (!outPath.empty()) {
        out = fopen(outPath.c_str(), "w");
        if (out == nullptr) {
            perror(outPath.c_str());
            return;
        }
    }
    fprintf(out, "insns %llu\n", (unsigned long long)total);
    if (profileRows > 0) {
        std::vector<std::pair<uint64_t, std::string>> rows;
        for (const auto &entry : perSymbol) {
            rows.emplace_back(entry.second, entry.first);
        }
        std::sort(rows.rbegin(), rows.rend());
        for (size_t i = 0; i < rows.size() && i < profileRows; i++) {
            fprintf(out, "%llu %s\n", (unsigned long long)rows[i].first, rows[i].second.c_str());
        }
    }
    if (out != stderr) {
        fclose(out);
    }
}

}  // namespace

int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *, int argc, char **argv)
{
    for (int i = 0; i < argc; i++) {
        const char *arg = argv[i];
        if (strncmp(arg, "out=", 4) == 0) {
            outPath = arg + 4;
        } else if (strncmp(arg, "profile=", 8) == 0) {
            profileRows = strtoul(arg + 8, nullptr, 10);
        } else {
            fprintf(stderr, "insn_count: unknown argument \"%s\" (out=FILE, profile=N)\n", arg);
            return -1;
        }
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translation);
    qemu_plugin_register_atexit_cb(id, on_exit, nullptr);
    return 0;
}
