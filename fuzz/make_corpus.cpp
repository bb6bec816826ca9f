// Writes the seed corpora of the fuzzers:
//   qiv_fuzz_corpus DIR             model reader: every registered network up to 64 KiB and every malformed case
//   qiv_fuzz_corpus --networks DIR  C interface: every registered network, whatever its size
#include <cstdio>
#include <cstring>
#include <string>

#include "model_writer.h"

int main(int argc, char **argv)
{
    bool networksOnly = argc == 3 && strcmp(argv[1], "--networks") == 0;
    if (argc != 2 && !networksOnly) {
        fprintf(stderr, "usage: qiv_fuzz_corpus [--networks] DIR\n");
        return 2;
    }
    namespace mw = qiv_model_writer;
    std::string dir = argv[argc - 1];
    int written = 0;
    for (const auto &entry : mw::network_registry()) {
        mw::ModelDescription model = entry.second.builder(1);
        mw::Bytes bytes = mw::model_bytes(model);
        if (!networksOnly && bytes.size() > 65536) {
            continue;  // large networks make slow seeds for the reader
        }
        if (!mw::write_file(dir + "/net_" + entry.first + ".zarn", bytes)) {
            fprintf(stderr, "cannot write into %s\n", dir.c_str());
            return 1;
        }
        written++;
    }
    if (!networksOnly) {
        for (const mw::MalformedCase &c : mw::malformed_model_cases()) {
            if (!mw::write_file(dir + "/bad_" + c.name + ".zarn", c.bytes)) {
                fprintf(stderr, "cannot write into %s\n", dir.c_str());
                return 1;
            }
            written++;
        }
    }
    printf("%d seed files in %s\n", written, dir.c_str());
    return 0;
}
