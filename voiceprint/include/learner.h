// The template learner: turns a stream of utterances into an enrolled voiceprint.
//
// While no model is enrolled it keeps templates (running sums of speaker embeddings and their counts); each
// utterance's embedding is scored by cosine similarity against them and then updates the best one, starts a new
// one or replaces the least used one. Once a template has gathered enough utterances, clearly more than any
// other, its mean becomes the enrolled model, written to "enroll.pb"; from then on utterances are only scored
// against the model. Not locked: the engine calls it from one thread at a time.
#ifndef QIV_LEARNER_H
#define QIV_LEARNER_H

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "matrix/kaldi-vector.h"
#include "nnet_computer.h"
#include "qiv_auto_learn.h"

namespace Tavrin {
namespace Qiv {

// Values of a template and of the enrolled model.
constexpr int LEARN_VECTOR_DIM = 280;
// Values per record returned to the host.
constexpr int HOST_VECTOR_DIM = 320;
// The enrolled model file, in the working directory. A save writes a new file beside it and renames it over the
// old one once it is whole on the disk.
constexpr const char *ENROLL_MODEL_FILE = "enroll.pb";

struct LearnerConfig {
    int32_t singleMinCount = 15;    // one template: its count must exceed this to become the model
    int32_t minTotalCount = 20;     // two or more: the sum of the counts must exceed this
    int32_t minMaxCount = 10;       // two or more: the largest count must exceed this
    int32_t firstDivSecond = 2;     // two or more: largest / second-largest (integer division) must reach this
    float updateThreshold = 0.65f;  // a best score above this updates the best template
    float insertThreshold = 0.55f;  // a best score below this starts a new template
    int32_t minElapseSeconds = 0;   // whole seconds since the previous scoring round
};

struct LearnTemplate {
    kaldi::Vector<float> sum;  // sum of the embeddings assigned to the template (280 values)
    int32_t count = 0;         // number of embeddings in it
};

enum LearnState : int32_t {
    INIT_LEARNING = 0,
    ENROLL_COMPLETE = 1,
};

enum TemplateOpType : int32_t {
    Tem_INSERT = 0,
    Tem_UPDATE = 1,
    Tem_DELETE = 2,
};

class ILearner {
public:
    ILearner();
    ~ILearner();

    // 0, or -8 when the saved state is refused (a negative count, or values that are not finite or whose squared
    // norm is not); a refused state leaves the learner as it was.
    int Init(std::vector<TemplateRecord> templates, int state, std::vector<float> model);
    // 0: a model was enrolled or the utterance verified; -9: learning goes on; another negative code: failure.
    int LearnProcess(std::shared_ptr<int16_t> data, int len);
    void GetLearnInfo(std::vector<TemplateRecord> *templates, int *state, std::vector<float> *model);
    int LearnRelease();

    // The steps of a round.
    int Learn(std::shared_ptr<int16_t> data, int len, kaldi::Vector<float> *newModel);
    int Verify(std::shared_ptr<int16_t> data, int len);
    int ExtractEmbedding(std::shared_ptr<int16_t> data, int len, kaldi::Vector<float> *embedding);
    double Score(const kaldi::Vector<float> &test, const kaldi::Vector<float> &train);
    double CosineScore(const kaldi::Vector<float> &a, const kaldi::Vector<float> &b);
    void TemplateOp(const kaldi::Vector<float> &embedding, int opType, int index);
    bool ElapseCheck();
    bool SelectLearnModel(kaldi::Vector<float> *newModel);
    int SaveModel(const kaldi::Vector<float> &model);
    int WriteVectorFile(const std::string &path, const kaldi::Vector<float> &vec);

private:
    LearnerConfig learnerConfig;
    std::vector<LearnTemplate> templates;
    struct timespec lastScoreTime = {0, 0};
    int32_t hasLastScoreTime = 0;
    int32_t state = INIT_LEARNING;
    kaldi::Vector<float> model;
    int32_t modelCount = 0;
};

}  // namespace Qiv
}  // namespace Tavrin

#endif
