// The learning state the host keeps between runs: the templates, the state number and the enrolled model.
#ifndef QIV_HOST_LEARNING_STATE_H
#define QIV_HOST_LEARNING_STATE_H

#include <string>
#include <vector>

#include "qiv_auto_learn.h"

struct LearningState {
    std::vector<Tavrin::Qiv::TemplateRecord> templates;
    int state = 0;
    std::vector<float> model;
};

// A text file: "state S", "model N v1 .. vN", "templates T", then T lines "count C N v1 .. vN".
// A missing file is an empty state (returns true); a malformed one returns false with the reason.
bool load_learning_state(const std::string &path, LearningState *out, std::string *error);
bool save_learning_state(const std::string &path, const LearningState &state, std::string *error);

#endif
