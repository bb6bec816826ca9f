// Every model file of tests/data/regression/ (inputs that once crashed, hung or corrupted memory, and hostile
// models) goes through the model reader and through the whole C interface, each in a child process. Each must end
// either in success or in the engine's clean fatal refusal: exit status 1 after an "[ERROR]" line. A signal, any
// other status or a sanitizer report (which also exits with status 1) is a failure. The table is the folder: every
// file put there is run on every build.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "c_api.h"
#include "c_api_io.h"
#include "int8_weight_layers.hpp"
#include "model_spec.h"

namespace {

const std::string kFolder = std::string(QIV_TEST_DATA_DIR) + "/regression";
// A run that takes longer is a finding too (a child that hangs ends by SIGALRM).
const unsigned kChildSeconds = 120;
// Inputs larger than this are not allocated by the test: the file is created, prepared and destroyed only.
const uint64_t kMaxInputBytes = static_cast<uint64_t>(256) << 20;

std::vector<std::string> regression_files()
{
    std::vector<std::string> files;
    DIR *dir = opendir(kFolder.c_str());
    if (dir == nullptr) {
        return files;
    }
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name[0] != '.' && name != "README.md") {
            files.push_back(name);
        }
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ChildEnd {
    int status = 0;
    std::string output;  // standard output and standard error together
};

// Runs `work` in a child process with standard output and error captured; the child exits with status 0 when
// `work` returns (through exit, so that the leak check of a sanitizer build runs).
template <typename Work>
ChildEnd run_in_child(Work work)
{
    ChildEnd end;
    int fds[2];
    if (pipe(fds) != 0) {
        end.status = -1;
        return end;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        alarm(kChildSeconds);
        work();
        fflush(stdout);
        exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        end.output.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (pid < 0 || waitpid(pid, &end.status, 0) != pid) {
        end.status = -1;
    }
    return end;
}

// Success, or the engine's refusal: exit 1 with an error line. Never a signal, another status or a sanitizer's
// report.
void expect_clean_end(const ChildEnd &end)
{
    bool sanitizer =
        end.output.find("Sanitizer") != std::string::npos || end.output.find("runtime error:") != std::string::npos;
    EXPECT_FALSE(sanitizer) << end.output;
    ASSERT_TRUE(WIFEXITED(end.status)) << (WIFSIGNALED(end.status) ? strsignal(WTERMSIG(end.status)) : "") << "\n"
                                       << end.output;
    int code = WEXITSTATUS(end.status);
    EXPECT_TRUE(code == 0 || code == 1) << "exit status " << code << "\n" << end.output;
    if (code == 1) {
        EXPECT_NE(std::string::npos, end.output.find("[ERROR]")) << end.output;
    }
}

void read_model(const std::vector<uint8_t> &image)
{
    for (bool fp16 : {false, true}) {
        ModelSpec ms;
        std::memset(&ms, 0, sizeof(ms));
        mt_load_model_for_processor(image.data(), image.size(), &ms, fp16, computes_with_int8_weights);
        mt_destroy_model(&ms);
    }
}

uint64_t element_bytes(DATA_TYPE dt)
{
    return dt == TYPE_F16 ? 2 : 4;
}

// Create, prepare at the model's own input shapes, run once on inputs of zeros, free and destroy.
void drive_model(const std::vector<uint8_t> &image)
{
    ModelHandle model = CreateModelWithFileStreamSize(
        reinterpret_cast<const char *>(image.data()), image.size(), AFFINITY_HIGH_PERFORMANCE, nullptr);
    int count = GetNumInputsFromModel(model);
    Io in(count);
    GetInputDataInfoFromModel5D(model, count, in.names.data(), in.n.data(), in.c.data(), in.t.data(), in.h.data(),
        in.w.data(), in.dt.data(), in.df.data());
    PrepareModel5D(model, count, in.names.data(), in.n.data(), in.c.data(), in.t.data(), in.h.data(), in.w.data(),
        in.dt.data(), in.df.data());
    ResultHandle result = AllocAllResultHandle(model);
    // Enough bytes for each input at its shape, an extent of 0 counted as 1.
    std::vector<std::vector<uint8_t>> inputs(count);
    std::vector<void *> data(count);
    bool runnable = true;
    for (int i = 0; i < count && runnable; i++) {
        uint64_t bytes = element_bytes(in.dt[i]);
        for (int extent : {in.n[i], in.c[i], in.t[i], in.h[i], in.w[i]}) {
            bytes *= std::max<uint64_t>(static_cast<uint32_t>(extent), 1);
            if (bytes > kMaxInputBytes) {
                runnable = false;
                break;
            }
        }
        if (runnable) {
            inputs[i].assign(bytes, 0);
            data[i] = inputs[i].data();
        }
    }
    if (runnable) {
        RunModel(model, result, count, in.names.data(), data.data());
    } else {
        printf("an input is larger than %llu bytes: not run\n", static_cast<unsigned long long>(kMaxInputBytes));
    }
    FreeResultHandle(result);
    DestroyModel(model);
}

std::string case_name(const testing::TestParamInfo<std::string> &info)
{
    std::string name;
    for (char ch : info.param) {
        name += isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
}

class RegressionModel : public testing::TestWithParam<std::string> {
protected:
    std::vector<uint8_t> image() const
    {
        std::vector<uint8_t> bytes = file_bytes(kFolder + "/" + GetParam());
        EXPECT_FALSE(bytes.empty()) << GetParam();
        return bytes;
    }
};

TEST_P(RegressionModel, IsReadOrRefused)
{
    std::vector<uint8_t> bytes = this->image();
    expect_clean_end(run_in_child([&]() { read_model(bytes); }));
}

TEST_P(RegressionModel, RunsOrIsRefusedThroughTheCInterface)
{
    std::vector<uint8_t> bytes = this->image();
    expect_clean_end(run_in_child([&]() { drive_model(bytes); }));
}

INSTANTIATE_TEST_SUITE_P(Files, RegressionModel, testing::ValuesIn(regression_files()), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RegressionModel);

}  // namespace
