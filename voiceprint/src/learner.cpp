#include "learner.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>

#include "compute_embedding.h"
#include "qiv_constants.h"

namespace Tavrin {
namespace Qiv {

namespace {

// Secure-storage file of the host application (not read).
const std::string QIV_SEC_STORAGE_FILE = QIV_APP_DATA_DIR + "/" + SEC_STORAGE_TAVRIN;

// Templates kept before the least used one is replaced.
constexpr size_t MAX_LEARN_TEMPLATES = 5;
// Start of the search for the smallest count.
constexpr int32_t DELETE_SEARCH_BOUND = 10000;

// Cleared by Init, set again when a learner is destroyed; chooses the line that LearnRelease prints. Shared by the
// learners of all engines, which may live on different threads.
std::atomic<bool> learnerReleased{true};

// Init's result for saved state that it refuses.
constexpr int INVALID_SAVED_STATE = -8;

// Whether the values that are read of a saved vector (the first LEARN_VECTOR_DIM) can be scored and summed:
// every value finite, and the sum of their squares, taken in single precision as scoring takes it, finite too.
bool IsUsableSavedVector(const std::vector<float> &values)
{
    size_t n = values.size() < static_cast<size_t>(LEARN_VECTOR_DIM) ? values.size() : LEARN_VECTOR_DIM;
    float squares = 0.0f;
    for (size_t i = 0; i < n; i++) {
        if (!std::isfinite(values[i])) {
            return false;
        }
        squares += values[i] * values[i];
    }
    return std::isfinite(squares);
}

// Writes all bytes to fd; 0, or the errno of the write that failed.
int WriteAll(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Flushes the folder that holds path, so that a rename in it is on the disk too (as far as the folder allows).
void SyncFolderOf(const std::string &path)
{
    try {
        size_t slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            (void)fsync(fd);
            (void)close(fd);
        }
    } catch (const std::exception &) {
        // No memory for the folder's name: the file is in place, only not flushed yet.
    }
}

// Copies the first min(dim, values.size()) values into a zeroed vector of dim values.
void CopyLeading(const std::vector<float> &values, kaldi::Vector<float> *out)
{
    out->Resize(LEARN_VECTOR_DIM);
    size_t n = values.size() < static_cast<size_t>(LEARN_VECTOR_DIM) ? values.size() : LEARN_VECTOR_DIM;
    for (size_t i = 0; i < n; i++) {
        (*out)(static_cast<kaldi::MatrixIndexT>(i)) = values[i];
    }
}

// The vector's values followed by zeros up to HOST_VECTOR_DIM.
std::vector<float> PadForHost(const kaldi::Vector<float> &v)
{
    std::vector<float> values(HOST_VECTOR_DIM, 0.0f);
    int n = v.Dim() < HOST_VECTOR_DIM ? v.Dim() : HOST_VECTOR_DIM;
    for (int i = 0; i < n; i++) {
        values[i] = v(i);
    }
    return values;
}

}  // namespace

ILearner::ILearner() = default;

ILearner::~ILearner()
{
    learnerReleased.store(true);
}

int ILearner::Init(std::vector<TemplateRecord> records, int initState, std::vector<float> initModel)
{
    puts("ILearner Init b");
    // Saved state that would make scores or the model meaningless is refused as a whole, before anything of it
    // is taken: a negative count (the model is its template divided by the count), or a vector whose values or
    // squared norm are not finite (every score against it is NaN).
    for (size_t i = 0; i < records.size(); i++) {
        if (records[i].count < 0) {
            printf("saved template %d has a negative count: %d\n", static_cast<int>(i), records[i].count);
            return INVALID_SAVED_STATE;
        }
        if (!IsUsableSavedVector(records[i].values)) {
            printf("saved template %d holds values that are not finite or too large\n", static_cast<int>(i));
            return INVALID_SAVED_STATE;
        }
    }
    if (initState == ENROLL_COMPLETE && !IsUsableSavedVector(initModel)) {
        puts("saved model holds values that are not finite or too large");
        return INVALID_SAVED_STATE;
    }
    state = INIT_LEARNING;
    templates.clear();
    templates.reserve(records.size());
    for (const TemplateRecord &record : records) {
        LearnTemplate learnTemplate;
        CopyLeading(record.values, &learnTemplate.sum);
        learnTemplate.count = record.count;
        templates.push_back(std::move(learnTemplate));
    }
    state = initState;
    model.Resize(LEARN_VECTOR_DIM);
    if (state == ENROLL_COMPLETE) {
        puts("learn succ");
        CopyLeading(initModel, &model);
    }
    learnerReleased.store(false);
    puts("init learner and model succ");
    return 0;
}

int ILearner::LearnProcess(std::shared_ptr<int16_t> data, int len)
{
    if (len == 0 || !data) {
        printf("data nullptr or size is:%d\n", len);
        return -8;
    }
    puts("LearnProcess enter:");
    int result = -1;
    bool enrolled = false;
    if (state == ENROLL_COMPLETE) {
        puts("ENROLL_COMPLETE");
        result = Verify(data, len);
    } else if (state == INIT_LEARNING) {
        puts("INIT_LEARNING");
        kaldi::Vector<float> newModel;
        int ret = Learn(data, len, &newModel);
        if (ret == 0) {
            (void)SaveModel(newModel);
            model = newModel;
            state = ENROLL_COMPLETE;
            result = 0;
            enrolled = true;
        } else {
            result = ret;
        }
    }
    printf("system statue = %d\n", state);
    if (enrolled) {
        puts("learn succ, model updated");
    }
    return result;
}

int ILearner::Learn(std::shared_ptr<int16_t> data, int len, kaldi::Vector<float> *newModel)
{
    if (!data) {
        puts("Error, buffer is null");
        return -8;
    }
    int n = static_cast<int>(templates.size());
    printf("localModelSize:%d\n", n);

    kaldi::Vector<float> embedding;
    int ret = ComputeXvector(data, len, &embedding);
    if (ret != 0) {
        puts("Computer ivector failed");
        return ret;
    }

    if (n == 0) {
        TemplateOp(embedding, Tem_INSERT, 0);
    } else if (ElapseCheck()) {
        std::vector<double> scoreVec(n);
        for (int i = 0; i < n; i++) {
            scoreVec[i] = Score(embedding, templates[i].sum);
            if (scoreVec[i] < 0) {
                return -1;
            }
            printf("scoreVec[%d], %f\n", i, scoreVec[i]);
        }
        int maxIndex = 0;
        double maxTemScore = scoreVec[0];
        for (int i = 1; i < n; i++) {
            if (scoreVec[i] > maxTemScore) {
                maxTemScore = scoreVec[i];
                maxIndex = i;
            }
        }
        printf("maxIndex:%d, maxTemScore:%f\n", maxIndex, maxTemScore);
        if (maxTemScore > learnerConfig.updateThreshold) {
            TemplateOp(embedding, Tem_UPDATE, maxIndex);
        } else if (maxTemScore < learnerConfig.insertThreshold) {
            if (templates.size() >= MAX_LEARN_TEMPLATES) {
                TemplateOp(embedding, Tem_DELETE, 0);
            }
            TemplateOp(embedding, Tem_INSERT, 0);
        }
    }

    if (SelectLearnModel(newModel)) {
        const float count = static_cast<float>(modelCount);
        for (kaldi::MatrixIndexT i = 0; i < newModel->Dim(); i++) {
            (*newModel)(i) = (*newModel)(i) / count;
        }
        return 0;
    }
    return -9;
}

void ILearner::TemplateOp(const kaldi::Vector<float> &embedding, int opType, int index)
{
    switch (opType) {
        case Tem_INSERT: {
            LearnTemplate learnTemplate;
            learnTemplate.sum = embedding;
            learnTemplate.count = 1;
            templates.push_back(std::move(learnTemplate));
            puts("Tem_INSERT");
            break;
        }
        case Tem_UPDATE: {
            if (index >= 0 && static_cast<size_t>(index) < templates.size()) {
                LearnTemplate &target = templates[index];
                kaldi::MatrixIndexT n = EMBEDDING_DIM;
                if (embedding.Dim() < n) {
                    n = embedding.Dim();
                }
                if (target.sum.Dim() < n) {
                    n = target.sum.Dim();
                }
                for (kaldi::MatrixIndexT i = 0; i < n; i++) {
                    target.sum(i) += embedding(i);
                }
                // A count at the top of the range (host data) stays there: it must not wrap to a negative count.
                if (target.count < INT32_MAX) {
                    target.count++;
                }
            }
            puts("Tem_UPDATE");
            break;
        }
        case Tem_DELETE: {
            if (!templates.empty()) {
                int32_t minCount = DELETE_SEARCH_BOUND;
                size_t minIndex = 0;
                for (size_t i = 0; i < templates.size(); i++) {
                    if (templates[i].count < minCount) {
                        minCount = templates[i].count;
                        minIndex = i;
                    }
                }
                templates.erase(templates.begin() + static_cast<std::ptrdiff_t>(minIndex));
            }
            puts("Tem_DELETE");
            break;
        }
        default: break;
    }
    for (size_t i = 0; i < templates.size(); i++) {
        printf("learnTemplate[%d]--index:%d\n", static_cast<int>(i), templates[i].count);
    }
}

bool ILearner::ElapseCheck()
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return false;
    }
    int32_t elapsed = 0;
    if (hasLastScoreTime == 1) {
        elapsed = static_cast<int32_t>(now.tv_sec - lastScoreTime.tv_sec);
    }
    printf("elapseDuration = %d \n", elapsed);
    lastScoreTime = now;
    hasLastScoreTime = 1;
    return static_cast<uint32_t>(elapsed) >= static_cast<uint32_t>(learnerConfig.minElapseSeconds);
}

bool ILearner::SelectLearnModel(kaldi::Vector<float> *newModel)
{
    if (templates.empty()) {
        return false;
    }
    size_t chosen = 0;
    if (templates.size() == 1) {
        if (static_cast<uint32_t>(templates[0].count) <= static_cast<uint32_t>(learnerConfig.singleMinCount)) {
            return false;
        }
    } else {
        uint32_t sum = 0;
        int32_t maxValue = -1;
        int32_t preMaxValue = -1;
        for (size_t i = 0; i < templates.size(); i++) {
            int32_t count = templates[i].count;
            printf("%d = %d \n", static_cast<int>(i), count);
            sum += static_cast<uint32_t>(count);
            if (count >= maxValue) {
                preMaxValue = maxValue;
                maxValue = count;
                chosen = i;
            } else if (count > preMaxValue) {
                preMaxValue = count;
            }
        }
        printf("maxValue =%d, preMaxValue = %d,learnerConfig.firstDivSecond = %d\n", maxValue, preMaxValue,
            learnerConfig.firstDivSecond);
        const uint32_t largest = static_cast<uint32_t>(maxValue);
        const uint32_t second = static_cast<uint32_t>(preMaxValue);
        const uint32_t quotient = second == 0 ? 0 : largest / second;
        if (sum <= static_cast<uint32_t>(learnerConfig.minTotalCount) ||
            largest <= static_cast<uint32_t>(learnerConfig.minMaxCount) ||
            quotient < static_cast<uint32_t>(learnerConfig.firstDivSecond)) {
            return false;
        }
    }
    *newModel = templates[chosen].sum;
    modelCount = templates[chosen].count;
    return true;
}

int ILearner::Verify(std::shared_ptr<int16_t> data, int len)
{
    if (len == 0 || !data) {
        printf("data nullptr or leapr is:%d\n", len);
        return -8;
    }
    kaldi::Vector<float> embedding;
    int ret = ExtractEmbedding(data, len, &embedding);
    if (ret != 0) {
        puts("extract embedding failed");
        return ret;
    }
    double score = Score(embedding, model);
    printf("score is: %f\n", score);
    return 0;
}

int ILearner::ExtractEmbedding(std::shared_ptr<int16_t> data, int len, kaldi::Vector<float> *embedding)
{
    if (len == 0 || !data) {
        printf("data nullptr or learnmodel size is:%d\n", len);
        return -8;
    }
    int ret = ComputeXvector(data, len, embedding);
    if (ret != 0) {
        puts("extract embedding failed");
    }
    return ret;
}

double ILearner::Score(const kaldi::Vector<float> &test, const kaldi::Vector<float> &train)
{
    if (test.Dim() != train.Dim()) {
        printf("Model dimensions are not equal, test vector dim: %d, train vector dim: %d\n", test.Dim(), train.Dim());
        return -1.0;
    }
    return CosineScore(test, train);
}

double ILearner::CosineScore(const kaldi::Vector<float> &a, const kaldi::Vector<float> &b)
{
    kaldi::MatrixIndexT n = EMBEDDING_DIM;
    if (a.Dim() < n) {
        n = a.Dim();
    }
    if (b.Dim() < n) {
        n = b.Dim();
    }
    float sumBB = 0.0f;
    float sumAA = 0.0f;
    for (kaldi::MatrixIndexT i = 0; i < n; i++) {
        sumBB += b(i) * b(i);
        sumAA += a(i) * a(i);
    }
    float sumAB = 0.0f;
    for (kaldi::MatrixIndexT i = 0; i < n; i++) {
        sumAB += a(i) * b(i);
    }
    float score = sumAB / (std::sqrt(sumAA) * std::sqrt(sumBB) + 0.000001f);
    printf("Cos scored success, score: %f\n", score);
    return score;
}

int ILearner::SaveModel(const kaldi::Vector<float> &vec)
{
    if (WriteVectorFile(ENROLL_MODEL_FILE, vec) != 0) {
        puts("save model failed");
        return -1;
    }
    puts("SaveModel model success");
    return 0;
}

int ILearner::WriteVectorFile(const std::string &path, const kaldi::Vector<float> &vec)
{
    // The new file is written beside the old one under a name made when it is created (exclusively, readable by
    // the owner only, so nobody can have made or linked it beforehand), flushed to the disk and only then renamed
    // over the old one: a process ended while writing, or a full disk, leaves the old file as it was.
    std::string temporary;
    int fd = -1;
    try {
        std::ostringstream stream(std::ios::out | std::ios::binary);
        vec.Write(stream, true);
        const std::string bytes = stream.str();
        temporary = path + ".XXXXXX";
        fd = mkostemp(&temporary[0], O_CLOEXEC);
        if (fd < 0) {
            puts("The saving model cannot be opened");
            return -1;
        }
        int error = WriteAll(fd, bytes.data(), bytes.size());
        if (error == 0 && fsync(fd) != 0) {
            error = errno;
        }
        if (close(fd) != 0 && error == 0) {
            error = errno;
        }
        fd = -1;
        if (error != 0) {
            printf("write model failed: errno %d\n", error);
            (void)unlink(temporary.c_str());
            return -1;
        }
        if (rename(temporary.c_str(), path.c_str()) != 0) {
            puts("The saving model cannot be replaced");
            (void)unlink(temporary.c_str());
            return -1;
        }
    } catch (const std::exception &e) {
        printf("write model failed: %s\n", e.what());
        if (fd >= 0) {
            (void)close(fd);
            (void)unlink(temporary.c_str());
        }
        return -1;
    }
    SyncFolderOf(path);
    puts("Save model sucess");
    return 0;
}

void ILearner::GetLearnInfo(std::vector<TemplateRecord> *outTemplates, int *outState, std::vector<float> *outModel)
{
    outTemplates->clear();
    for (const LearnTemplate &learnTemplate : templates) {
        TemplateRecord record;
        record.values = PadForHost(learnTemplate.sum);
        record.count = learnTemplate.count;
        outTemplates->push_back(std::move(record));
    }
    *outState = state;
    outModel->clear();
    if (state == ENROLL_COMPLETE) {
        *outModel = PadForHost(model);
    }
}

int ILearner::LearnRelease()
{
    const bool released = learnerReleased.load();
    printf("learner release:%d\n", released ? 1 : 0);
    if (released) {
        puts("learner has released");
    } else {
        puts("LearnRelease:");
    }
    return 0;
}

}  // namespace Qiv
}  // namespace Tavrin
