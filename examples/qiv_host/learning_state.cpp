/*
 * Keeps the learning state in a whitespace-separated text file. Loading checks a keyword before
 * each section and stops at the first mismatch, so saving must write the sections in the same
 * order. Both directions share one list layout, a count followed by that many floats. Saving goes
 * through a temporary file that is renamed over the old one only after a successful flush.
 */
#include "learning_state.h"

#include <cstdio>
#include <fstream>
#include <sstream>

static const size_t kMaxValues = 1 << 20;

static bool read_values(std::istream &in, std::vector<float> *values)
{
    size_t n = 0;
    // The count is bounded before the resize, so a damaged file cannot ask for a huge allocation.
    if (!(in >> n) || n > kMaxValues) {
        return false;
    }
    values->resize(n);
    for (size_t i = 0; i < n; i++) {
        if (!(in >> (*values)[i])) {
            return false;
        }
    }
    return true;
}

bool load_learning_state(const std::string &path, LearningState *out, std::string *error)
{
    std::ifstream file(path);
    *out = LearningState();
    // A file that exists but cannot be opened also counts as an empty state.
    if (!file) {
        return true;
    }
    std::string word;
    size_t count = 0;
    // The reads depend on left-to-right short-circuiting. On failure *out may keep the sections
    // read so far.
    if (!(file >> word) || word != "state" || !(file >> out->state) || !(file >> word) || word != "model" ||
        !read_values(file, &out->model) || !(file >> word) || word != "templates" || !(file >> count) ||
        count > kMaxValues) {
        *error = path + " is not a learning-state file";
        return false;
    }
    out->templates.resize(count);
    for (size_t i = 0; i < count; i++) {
        if (!(file >> word) || word != "count" || !(file >> out->templates[i].count) ||
            !read_values(file, &out->templates[i].values)) {
            *error = path + ": template " + std::to_string(i) + " is malformed";
            return false;
        }
    }
    return true;
}

static void write_values(std::ostream &out, const std::vector<float> &values)
{
    // An empty list is written as "0", which read_values turns back into an empty vector.
    out << values.size();
    char text[32];
    for (float v : values) {
        // Nine significant digits are enough to restore the same finite float.
        snprintf(text, sizeof(text), " %.9g", v);
        out << text;
    }
    out << "\n";
}

bool save_learning_state(const std::string &path, const LearningState &state, std::string *error)
{
    std::string temporary = path + ".tmp";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream file(temporary, std::ios::trunc);
        if (!file) {
            *error = "cannot write " + temporary;
            return false;
        }
        file << "state " << state.state << "\nmodel ";
        write_values(file, state.model);
        file << "templates " << state.templates.size() << "\n";
        for (const auto &t : state.templates) {
            file << "count " << t.count << " ";
            write_values(file, t.values);
        }
        // Stream errors persist, so this one test also catches a failure in the earlier writes.
        if (!file.flush()) {
            *error = "cannot write " + temporary;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path;
        return false;
    }
    return true;
}
