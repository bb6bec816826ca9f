// Writes the seed corpus of the model-reader fuzzer: every registered network and every malformed case.
#include <cstdio>
#include <string>

#include "model_writer.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qiv_fuzz_corpus DIR\n");
        return 2;
    }
    namespace mw = qiv_model_writer;
    std::string dir = argv[1];
    int written = 0;
    for (const auto &entry : mw::network_registry()) {
        mw::ModelDescription model = entry.second.builder(1);
        mw::Bytes bytes = mw::model_bytes(model);
        if (bytes.size() > 65536) {
            continue;  // large networks make slow seeds
        }
        if (!mw::write_file(dir + "/net_" + entry.first + ".zarn", bytes)) {
            fprintf(stderr, "cannot write into %s\n", dir.c_str());
            return 1;
        }
        written++;
    }
    for (const mw::MalformedCase &c : mw::malformed_model_cases()) {
        if (!mw::write_file(dir + "/bad_" + c.name + ".zarn", c.bytes)) {
            fprintf(stderr, "cannot write into %s\n", dir.c_str());
            return 1;
        }
        written++;
    }
    printf("%d seed files in %s\n", written, dir.c_str());
    return 0;
}
