// A host program that drives libQivAutoLearn.so the way the phone's application does: create an engine,
// initialise it from the saved learning state, then per utterance write the PCM, process it and read the state
// back; save the state and release the engine.
//
// Usage: qiv_host STATE_FILE UTTERANCE.wav...
// Its own report lines begin "host: "; the library's messages are interleaved on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "learning_state.h"
#include "qiv_auto_learn.h"
#include "wav_reader.h"

static void print_state(const LearningState &s)
{
    printf("host:   templates: %zu [", s.templates.size());
    for (size_t i = 0; i < s.templates.size(); i++) {
        printf("%s%d", i ? " " : "", s.templates[i].count);
    }
    printf("]  state: %d  model: %s\n", s.state, s.model.empty() ? "none" : "enrolled");
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s STATE_FILE UTTERANCE.wav...\n", argv[0]);
        return 2;
    }
    std::string statePath = argv[1];
    std::string error;
    LearningState saved;
    if (!load_learning_state(statePath, &saved, &error)) {
        fprintf(stderr, "qiv_host: %s\n", error.c_str());
        return 1;
    }

    QivAutoLearnHandle handle = nullptr;
    int rc = QivAutoLearnGetInstance(&handle);
    if (rc != 0) {
        fprintf(stderr, "qiv_host: QivAutoLearnGetInstance returned %d\n", rc);
        return 1;
    }
    rc = QivAutoLearnInit(handle, saved.templates, saved.state, saved.model);
    if (rc != 0) {
        fprintf(stderr, "qiv_host: QivAutoLearnInit returned %d\n", rc);
        QivAutolearnRelease(handle);
        return 1;
    }
    printf("host: initial state\n");
    print_state(saved);

    int failures = 0;
    LearningState current = saved;
    for (int i = 2; i < argc; i++) {
        std::vector<int16_t> pcm;
        if (!read_wav_16k_mono(argv[i], &pcm, &error)) {
            fprintf(stderr, "qiv_host: %s\n", error.c_str());
            failures++;
            continue;
        }
        rc = QivAutolearnWritePcm(handle, pcm.data(), static_cast<int>(pcm.size()), 11, 0.0f);
        if (rc != 0) {
            printf("host: %s: %zu samples, write returned %d\n", argv[i], pcm.size(), rc);
            continue;
        }
        int result = QivAutolearnProcess(handle);
        rc = QivAutolearnGetInfo(handle, &current.templates, &current.state, &current.model);
        printf("host: %s: %zu samples, result %d%s\n", argv[i], pcm.size(), result,
            result == 0 ? " (enrolled or verified)" : (result == -9 ? " (learning)" : " (failed)"));
        if (rc != 0) {
            printf("host:   reading the state back returned %d\n", rc);
            failures++;
            continue;
        }
        print_state(current);
        fflush(stdout);
    }

    if (!save_learning_state(statePath, current, &error)) {
        fprintf(stderr, "qiv_host: %s\n", error.c_str());
        failures++;
    }
    QivAutolearnRelease(handle);
    return failures == 0 ? 0 : 1;
}
