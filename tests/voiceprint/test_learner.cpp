// The template learner, fed with embeddings chosen through the test double of the engine.
//
// The embedding is e = 64 * (1, 0, 0, ...); a template whose first two values are (20 s, 20 sqrt(1 - s^2))
// scores s against it. Template k carries the marker 100 (k + 1) at index 200, outside the scored values, so
// that the models and records show which template they came from.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "fake_engine.h"
#include "learner.h"
#include "voiceprint_test_util.h"

using Tavrin::Qiv::ILearner;
using Tavrin::Qiv::TemplateRecord;

namespace {

// Besides being unscored, the index lies below 280, so the marker is stored, and the embedding is
// zero there, so adding an utterance to a template leaves the marker as it was.
constexpr int MARKER_INDEX = 200;
// Scores that the template construction turns into exact float thresholds.
constexpr double EXACT_065 = 1065.0;
// Both constants lie far outside the range of a cosine, so TemplateValues can tell them from a
// real score by plain equality.
constexpr double EXACT_055 = 1055.0;

// With one non-zero value the dot product with a template is just 64 * v[0]. As 64 is a power of
// two, that product and the norm carry no rounding error of their own.
std::vector<float> TheEmbedding()
{
    std::vector<float> e(192, 0.0f);
    e[0] = 64.0f;
    return e;
}

// The float q nearest to sqrt(r2 - p^2) for which p*p + q*q rounds to exactly r2 in float.
float CompleteTo(float p, float r2)
{
    // For p = 13 and r2 = 400 this starts near sqrt(231) = 15.199. The rounded root need not give
    // a sum of exactly 400, hence the search among its neighbours.
    const float start = std::sqrt(r2 - p * p);
    float below = start;
    float above = start;
    for (int step = 0; step < 64; step++) {
        for (float q : {below, above}) {
            // The sum is rounded to float after each addition, the way squares added up one by one
            // are. A single wider expression could round differently and accept a q that misses
            // r2.
            float sum = 0.0f;
            sum += p * p;
            sum += q * q;
            if (sum == r2) {
                return q;
            }
        }
        // Each step moves one representable float down and one up, so the first hit is among the
        // closest to the start. In the first step both candidates are the start itself.
        below = std::nextafter(below, 0.0f);
        above = std::nextafter(above, r2);
    }
    ADD_FAILURE() << "no exact completion for " << p;
    return start;
}

// Builds 280 values whose first two have length 20. A score of 0.7 gives about (14, 14.28), and 14
// / 20 is 0.7 again. The two exact constants use 13 and 11 instead, for 13 / 20 = 0.65 and 11 / 20
// = 0.55, with a second value that makes the squared length exactly 400.
std::vector<float> TemplateValues(double score, int k)
{
    std::vector<float> v(280, 0.0f);
    if (score == EXACT_065) {
        v[0] = 13.0f;
        v[1] = CompleteTo(13.0f, 400.0f);
    } else if (score == EXACT_055) {
        v[0] = 11.0f;
        v[1] = CompleteTo(11.0f, 400.0f);
    } else {
        v[0] = static_cast<float>(20.0 * score);
        v[1] = static_cast<float>(20.0 * std::sqrt(1.0 - score * score));
    }
    v[MARKER_INDEX] = 100.0f * (k + 1);
    // The last of the 280 values is non-zero, so that a copy which stops one value early shows up.
    v[279] = 7.0f;
    return v;
}

kaldi::Vector<float> ToVector(const std::vector<float> &values)
{
    kaldi::Vector<float> v(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); i++) {
        v(static_cast<int>(i)) = values[i];
    }
    return v;
}

// Makes one template per count. A single score serves all of them; otherwise there must be at
// least as many scores as counts, because both are read with the same index. No counts give no
// records, whatever the scores.
std::vector<TemplateRecord> Records(const std::vector<double> &scores, const std::vector<int> &counts)
{
    std::vector<TemplateRecord> records;
    for (size_t k = 0; k < counts.size(); k++) {
        TemplateRecord r;
        r.values = TemplateValues(scores.size() == 1 ? scores[0] : scores[k], static_cast<int>(k));
        r.count = counts[k];
        records.push_back(r);
    }
    return records;
}

// Shared steps of the learner tests: Process runs one round and keeps its text, Info copies the
// learner's state into the members, and Counts and Markers condense the copied records. Those two
// see only the last Info, so Info has to be called again after each round whose result is checked.
class LearnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake_engine::Reset();
        vptest::EnsureModelFile();
        // This is the default for the tests; one that needs another embedding overwrites it before
        // it calls Process.
        fake_engine::config().firstOutput = TheEmbedding();
    }

    // One utterance through LearnProcess; the printed text goes to output.
    int Process(ILearner &learner)
    {
        // Silence is enough here, since the score depends on the embedding set in the test double
        // and not on the samples.
        std::shared_ptr<int16_t> pcm = vptest::SharedPcm(std::vector<int16_t>(64000, 0));
        int ret = 0;
        // The text of the previous round is replaced, so a check on output speaks only of the
        // latest call.
        output = vptest::CaptureStdout([&]() { ret = learner.LearnProcess(pcm, 64000); });
        return ret;
    }

    // The members are emptied first, so that a result of an earlier call cannot pass for the
    // present one.
    void Info(ILearner &learner)
    {
        records.clear();
        model.clear();
        learner.GetLearnInfo(&records, &state, &model);
    }

    std::vector<int> Counts() const
    {
        std::vector<int> counts;
        for (const TemplateRecord &r : records) {
            counts.push_back(r.count);
        }
        return counts;
    }

    // Turns the value at the marker index back into the template's initial position: 300 gives 3 -
    // 1 = 2. A newly inserted template has 0 there and so gives -1. The records must hold more
    // than 200 values.
    std::vector<int> Markers() const
    {
        std::vector<int> markers;
        for (const TemplateRecord &r : records) {
            markers.push_back(static_cast<int>(r.values[MARKER_INDEX] / 100.0f) - 1);
        }
        return markers;
    }

    // As a member declared first, it is set up before SetUp runs and is the last of these members
    // to be destroyed, after the test body has finished with its relative paths such as enroll.pb.
    vptest::ScopedWorkDir workDir;
    std::string output;
    std::vector<TemplateRecord> records;
    // No test expects -1 as a state, so a check made without a preceding Info fails.
    int state = -1;
    std::vector<float> model;
};

// Template operations of one learning round.
struct OpCase {
    // Becomes part of the test's name, so it must be unique in its table and consist of letters,
    // digits and underscores.
    const char *name;
    std::vector<double> scores;  // per template (one value: all templates)
    std::vector<int> counts;
    // Return value of LearnProcess: -9 when the round ends and no model was enrolled, -1 when a
    // negative score breaks it off.
    int result;
    std::vector<int> countsAfter;
    std::vector<int> markersAfter;  // which initial templates remain, in order (-1: the new one)
    int updated;                    // index of the updated template, or -1
};

// GoogleTest finds this overload by the argument's type and prints the name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const OpCase &c, std::ostream *os)
{
    *os << c.name;
}

// LearnerTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in testing::Test a second time.
class LearnerOpTest : public LearnerTest, public testing::WithParamInterface<OpCase> {};

// Starts a learner with the row's templates in state 0, runs one round and compares each value of
// each record with what the row predicts from the initial templates.
TEST_P(LearnerOpTest, ScoresAndChangesTheTemplates)
{
    const OpCase &tc = GetParam();
    ILearner learner;
    std::vector<TemplateRecord> initial = Records(tc.scores, tc.counts);
    vptest::CaptureStdout([&]() { ASSERT_EQ(learner.Init(initial, 0, {}), 0); });
    EXPECT_EQ(Process(learner), tc.result) << output;
    Info(learner);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(model.empty());
    EXPECT_EQ(Counts(), tc.countsAfter) << output;
    EXPECT_EQ(Markers(), tc.markersAfter);
    const std::vector<float> e = TheEmbedding();
    for (size_t i = 0; i < records.size(); i++) {
        const TemplateRecord &r = records[i];
        // The initial templates have 280 values, yet records come back with 320, the last 40 of
        // them zero.
        ASSERT_EQ(r.values.size(), 320u);
        for (int j = 280; j < 320; j++) {
            EXPECT_EQ(r.values[j], 0.0f);
        }
        if (tc.markersAfter[i] < 0) {
            // A new template holds the whole embedding: 192 values, then the 88 zeros of the runner.
            for (int j = 0; j < 280; j++) {
                EXPECT_EQ(r.values[j], j < 192 ? e[j] : 0.0f) << j;
            }
            continue;
        }
        // Deletion shifts the later templates forward, so the comparison partner is found through
        // markersAfter and not through the position i.
        const std::vector<float> &before = initial[tc.markersAfter[i]].values;
        for (int j = 0; j < 280; j++) {
            float expected = before[j];
            if (tc.markersAfter[i] == tc.updated && j < 192) {
                // An update adds the embedding to the stored sum and does not average it: at 0.7
                // the first value goes from 14 to 14 + 64 = 78. One float addition on each side
                // allows an exact comparison.
                expected = before[j] + e[j];
            }
            EXPECT_EQ(r.values[j], expected) << "template " << i << " value " << j;
        }
    }
    EXPECT_EQ(access("enroll.pb", F_OK), -1);
}

// A best score above 0.65 updates that template, one below 0.55 inserts a new one, and anything
// between, limits included, changes nothing. With five or more templates an insert first removes
// the smallest count, the earlier one on a tie: 4, 2, 3, 2, 5 becomes 4, 3, 2, 5, 1. If no count
// is below 10000, the first template goes. A negative score stops the round even when another
// template scored 0.7, and also keeps a lone count of 20 from being enrolled.
const OpCase kOpCases[] = {
    {"FirstUtteranceInserts", {}, {}, -9, {1}, {-1}, -1},
    {"BestAbove065Updates", {0.3, 0.70, 0.5}, {3, 3, 3}, -9, {3, 4, 3}, {0, 1, 2}, 1},
    {"EqualBestScoresUpdateTheFirst", {0.7, 0.7}, {2, 2}, -9, {3, 2}, {0, 1}, 0},
    {"JustAbove065Updates", {0.651}, {3}, -9, {4}, {0}, 0},
    {"Exactly065ChangesNothing", {EXACT_065}, {3}, -9, {3}, {0}, -1},
    {"Between055And065ChangesNothing", {0.6, 0.58}, {3, 4}, -9, {3, 4}, {0, 1}, -1},
    {"Exactly055ChangesNothing", {EXACT_055}, {3}, -9, {3}, {0}, -1},
    {"JustBelow055Inserts", {0.549}, {3}, -9, {3, 1}, {0, -1}, -1},
    {"FourTemplatesBelow055AppendAFifth", {0.4}, {4, 2, 3, 2}, -9, {4, 2, 3, 2, 1}, {0, 1, 2, 3, -1}, -1},
    {"FiveTemplatesBelow055ReplaceTheLeastUsed", {0.4}, {4, 2, 3, 2, 5}, -9, {4, 3, 2, 5, 1}, {0, 2, 3, 4, -1}, -1},
    {"SixHostTemplatesStaySix", {0.4}, {4, 3, 3, 9, 7, 3}, -9, {4, 3, 9, 7, 3, 1}, {0, 2, 3, 4, 5, -1}, -1},
    {"NoCountBelow10000DeletesTheFirst", {0.4}, {10000, 20000, 10000, 10001, 10002}, -9,
        {20000, 10000, 10001, 10002, 1}, {1, 2, 3, 4, -1}, -1},
    {"NegativeScoreEndsTheRound", {0.7, -0.6}, {3, 3}, -1, {3, 3}, {0, 1}, -1},
    {"NegativeScoreSkipsTheModelChoice", {-0.6}, {20}, -1, {20}, {0}, -1},
};

INSTANTIATE_TEST_SUITE_P(Rounds, LearnerOpTest, testing::ValuesIn(kOpCases),
    [](const testing::TestParamInfo<OpCase> &paramInfo) { return std::string(paramInfo.param.name); });

// The rows for exactly 0.65 and 0.55 mean something only if the scores hit the float limits to the
// last bit. 64 * 13 over 64 * 20 is 832 / 1280 = 0.65, and the tiny term added to the divisor is
// lost in float at 1280. The neighbours 0.651 and 0.549 must fall on the outer sides.
TEST_F(LearnerTest, ExactThresholdScoresAreExact)
{
    ILearner learner;
    kaldi::Vector<float> e = ToVector(std::vector<float>(280, 0.0f));
    e(0) = 64.0f;
    vptest::CaptureStdout([&]() {
        EXPECT_EQ(learner.CosineScore(e, ToVector(TemplateValues(EXACT_065, 0))), static_cast<double>(0.65f));
        EXPECT_EQ(learner.CosineScore(e, ToVector(TemplateValues(EXACT_055, 0))), static_cast<double>(0.55f));
        EXPECT_GT(learner.CosineScore(e, ToVector(TemplateValues(0.651, 0))), 0.65f);
        EXPECT_LT(learner.CosineScore(e, ToVector(TemplateValues(0.549, 0))), 0.55f);
    });
}

// The choice of the enrolled model, with a round that changes no template (every score 0.6).
struct SelectCase {
    const char *name;
    std::vector<int> counts;
    // Index into counts of the template that becomes the model.
    int chosen;  // -1: no model
};

void PrintTo(const SelectCase &c, std::ostream *os)
{
    *os << c.name;
}

class LearnerSelectTest : public LearnerTest, public testing::WithParamInterface<SelectCase> {};

TEST_P(LearnerSelectTest, PromotesATemplateByItsCounts)
{
    const SelectCase &tc = GetParam();
    ILearner learner;
    // A score of 0.6 lies between the two limits, so the table's counts reach the model choice
    // unchanged.
    std::vector<TemplateRecord> initial = Records({0.6}, tc.counts);
    vptest::CaptureStdout([&]() { learner.Init(initial, 0, {}); });
    int ret = Process(learner);
    Info(learner);
    EXPECT_EQ(Counts(), tc.counts);
    if (tc.chosen < 0) {
        // With no template chosen the learner stays in state 0, reports -9 and writes no file.
        EXPECT_EQ(ret, -9) << output;
        EXPECT_EQ(state, 0);
        EXPECT_TRUE(model.empty());
        EXPECT_EQ(access("enroll.pb", F_OK), -1);
        return;
    }
    EXPECT_EQ(ret, 0) << output;
    EXPECT_EQ(state, 1);
    ASSERT_EQ(model.size(), 320u);
    const float count = static_cast<float>(tc.counts[tc.chosen]);
    for (int j = 0; j < 280; j++) {
        // A template is a running sum of embeddings, so the model is that sum divided by its
        // count. For counts 12, 6, 3 the marker becomes 100 / 12, which also proves that the first
        // template was taken.
        EXPECT_EQ(model[j], initial[tc.chosen].values[j] / count) << j;
    }
    for (int j = 280; j < 320; j++) {
        EXPECT_EQ(model[j], 0.0f);
    }
    EXPECT_NE(output.find("learn succ, model updated"), std::string::npos);
}

// A lone template needs a count of 16. With several, 15 + 6 = 21 enrols while 14 + 6 = 20 does
// not, and the largest must stand out: 12 beside 6 is enough, 12 beside 7 is not, although both
// rows add up to 21. A count of 21 beside one of 0 enrols nothing.
const SelectCase kSelectCases[] = {
    {"Counts12_6_3", {12, 6, 3}, 0},
    {"Counts12_7_2", {12, 7, 2}, -1},
    {"Counts11_11", {11, 11}, -1},
    {"Counts5_11_5", {5, 11, 5}, 1},
    {"Counts21_0", {21, 0}, -1},
    {"Counts14_6SumNotAbove20", {14, 6}, -1},
    {"Counts15_6", {15, 6}, 0},
    {"Counts10_10_1LargestNotAbove10", {10, 10, 1}, -1},
    {"Counts3_3_24LastTemplate", {3, 3, 24}, 2},
    {"SingleCount15", {15}, -1},
    {"SingleCount16", {16}, 0},
};

INSTANTIATE_TEST_SUITE_P(Counts, LearnerSelectTest, testing::ValuesIn(kSelectCases),
    [](const testing::TestParamInfo<SelectCase> &paramInfo) { return std::string(paramInfo.param.name); });

// The update lifts the only count from 15 to 16, so learning, enrolment and saving all happen in
// one call. The first value of the model is (14 + 64) / 16 = 4.875.
TEST_F(LearnerTest, UpdateTo16EnrolsTheMeanAndWritesEnrollPb)
{
    ILearner learner;
    std::vector<TemplateRecord> initial = Records({0.7}, {15});
    vptest::CaptureStdout([&]() { learner.Init(initial, 0, {}); });
    ASSERT_EQ(Process(learner), 0) << output;
    Info(learner);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Counts(), std::vector<int>{16});
    ASSERT_EQ(model.size(), 320u);
    const std::vector<float> e = TheEmbedding();
    std::vector<float> expected(280);
    for (int j = 0; j < 280; j++) {
        // The embedding has only 192 entries, so beyond them zero is added instead of reading past
        // its end.
        float sum = initial[0].values[j] + (j < 192 ? e[j] : 0.0f);
        expected[j] = sum / 16.0f;
        EXPECT_EQ(model[j], expected[j]) << j;
    }
    EXPECT_NE(output.find("Tem_UPDATE\n"), std::string::npos);
    EXPECT_NE(output.find("Save model sucess\nSaveModel model success\n"), std::string::npos) << output;
    EXPECT_NE(output.find("system statue = 1\nlearn succ, model updated\n"), std::string::npos);

    std::string file = vptest::ReadFile("enroll.pb");
    // 8 bytes of header and 280 floats of 4 bytes: 8 + 1120 = 1128. The file holds 280 values, not
    // the 320 that GetLearnInfo returns.
    ASSERT_EQ(file.size(), 1128u);
    EXPECT_EQ(file.substr(0, 4), std::string("FV \x04", 4));
    int32_t count = 0;
    std::memcpy(&count, file.data() + 4, 4);
    EXPECT_EQ(count, 280);
    std::vector<float> stored(280);
    std::memcpy(stored.data(), file.data() + 8, 1120);
    EXPECT_EQ(stored, expected);

    // Enrolled: the next utterance is only verified.
    ASSERT_EQ(unlink("enroll.pb"), 0);
    // The file was removed just before, so its absence at the end proves that a verifying round
    // does not save the model again.
    EXPECT_EQ(Process(learner), 0);
    EXPECT_NE(output.find("ENROLL_COMPLETE\n"), std::string::npos);
    EXPECT_NE(output.find("score is: "), std::string::npos);
    Info(learner);
    EXPECT_EQ(Counts(), std::vector<int>{16});
    EXPECT_EQ(access("enroll.pb", F_OK), -1);
}

// The count is already the largest int32 value, so the update must leave it there; one more would
// overflow.
TEST_F(LearnerTest, UpdatingTheLargestCountKeepsItThere)
{
    ILearner learner;
    std::vector<TemplateRecord> initial = Records({0.7}, {INT32_MAX});
    vptest::CaptureStdout([&]() { learner.Init(initial, 0, {}); });
    EXPECT_EQ(Process(learner), 0) << output;
    Info(learner);
    EXPECT_EQ(Counts(), std::vector<int>{INT32_MAX});
    // The model is the sum over the count, never over a count wrapped to a negative one.
    ASSERT_EQ(model.size(), 320u);
    // The embedding is zero at the marker, so the stored sum there is still 100. In float the
    // count rounds to 2^31, and the quotient is small but positive.
    EXPECT_EQ(model[MARKER_INDEX], initial[0].values[MARKER_INDEX] / static_cast<float>(INT32_MAX));
    EXPECT_GT(model[MARKER_INDEX], 0.0f);
}

// Saved state that the learner refuses as a whole: Init gives -8 and one line, and takes nothing of it.
struct RefusedStateCase {
    const char *name;
    // Damages one otherwise acceptable saved state, so that the refusal can be put down to this
    // change.
    std::function<void(std::vector<TemplateRecord> *records, std::vector<float> *model)> spoil;
    // Cases that spoil only the model use 1, because in state 0 Init does not look at the model.
    int state;
    const char *message;
};

void PrintTo(const RefusedStateCase &c, std::ostream *os)
{
    *os << c.name;
}

class LearnerRefusedStateTest : public LearnerTest, public testing::WithParamInterface<RefusedStateCase> {};

// Gives the learner a good state first, then offers it the spoilt one. The old count, marker and
// state must survive, which shows that the checks come before anything is taken over.
TEST_P(LearnerRefusedStateTest, InitRefusesItAndKeepsWhatItHad)
{
    const RefusedStateCase &tc = GetParam();
    ILearner learner;
    const std::vector<TemplateRecord> good = Records({0.6}, {7});
    vptest::CaptureStdout([&]() { ASSERT_EQ(learner.Init(good, 0, {}), 0); });
    // Three templates that score 0.7 and could enrol (counts 20, 1, 1), and a model that could be verified.
    std::vector<TemplateRecord> saved = Records({0.7}, {20, 1, 1});
    std::vector<float> savedModel = TemplateValues(0.7, 3);
    tc.spoil(&saved, &savedModel);
    int ret = 0;
    std::string text = vptest::CaptureStdout([&]() { ret = learner.Init(saved, tc.state, savedModel); });
    EXPECT_EQ(ret, -8);
    // The whole text is compared, so a second message, such as one for another bad value, would
    // fail the test.
    EXPECT_EQ(text, std::string("ILearner Init b\n") + tc.message + "\n");
    Info(learner);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Counts(), std::vector<int>{7});
    EXPECT_EQ(records[0].values[MARKER_INDEX], good[0].values[MARKER_INDEX]);
    EXPECT_TRUE(model.empty());
    // Learning goes on from what the learner had: the round scores 0.6 against it and changes nothing.
    EXPECT_EQ(Process(learner), -9) << output;
    Info(learner);
    EXPECT_EQ(Counts(), std::vector<int>{7});
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Being finite is not enough, since the squares are summed in float. 3e38 is finite but its square
// is not; 1e19 has a square of 1e38, and the fourth such square already takes the sum past the
// float maximum of about 3.4e38. Value 279 is checked although it is not scored. In the last row
// both parts are bad and only the template is reported.
const RefusedStateCase kRefusedStateCases[] = {
    {"NegativeCount", [](std::vector<TemplateRecord> *r, std::vector<float> *) { (*r)[1].count = -5; }, 0,
        "saved template 1 has a negative count: -5"},
    {"SmallestCount", [](std::vector<TemplateRecord> *r, std::vector<float> *) { (*r)[0].count = INT32_MIN; }, 0,
        "saved template 0 has a negative count: -2147483648"},
    {"NotANumberInATemplate", [](std::vector<TemplateRecord> *r, std::vector<float> *) { (*r)[2].values[3] = kNaN; }, 0,
        "saved template 2 holds values that are not finite or too large"},
    {"InfinityInATemplate", [](std::vector<TemplateRecord> *r, std::vector<float> *) { (*r)[0].values[0] = kInf; }, 0,
        "saved template 0 holds values that are not finite or too large"},
    {"MinusInfinityOutsideTheScoredValues",
        [](std::vector<TemplateRecord> *r, std::vector<float> *) { (*r)[1].values[279] = -kInf; }, 0,
        "saved template 1 holds values that are not finite or too large"},
    {"ValueWhoseSquareOverflows",
        [](std::vector<TemplateRecord> *r, std::vector<float> *) { (*r)[0].values[1] = 3e38f; }, 0,
        "saved template 0 holds values that are not finite or too large"},
    {"ValuesWhoseSquaresSumToInfinity",
        [](std::vector<TemplateRecord> *r, std::vector<float> *) { (*r)[1].values.assign(280, 1e19f); }, 0,
        "saved template 1 holds values that are not finite or too large"},
    {"NotANumberInTheModel", [](std::vector<TemplateRecord> *, std::vector<float> *m) { (*m)[0] = kNaN; }, 1,
        "saved model holds values that are not finite or too large"},
    {"ModelWhoseSquareOverflows", [](std::vector<TemplateRecord> *, std::vector<float> *m) { (*m)[191] = -3e38f; }, 1,
        "saved model holds values that are not finite or too large"},
    {"TemplateRefusedBeforeTheModel",
        [](std::vector<TemplateRecord> *r, std::vector<float> *m) {
            (*r)[0].count = -1;
            (*m)[0] = kNaN;
        },
        1, "saved template 0 has a negative count: -1"},
};

INSTANTIATE_TEST_SUITE_P(Saved, LearnerRefusedStateTest, testing::ValuesIn(kRefusedStateCases),
    [](const testing::TestParamInfo<RefusedStateCase> &paramInfo) { return std::string(paramInfo.param.name); });

// What Init does not read is not checked: values past the 280th, and the model while learning.
TEST_F(LearnerTest, InitTakesStateWhoseUnreadValuesAreNotFinite)
{
    std::vector<TemplateRecord> saved = Records({0.7}, {0, 3});
    // Only the entries from 280 to 319 become NaN; the first 280 are kept. The record's count of 0
    // is the smallest that Init accepts.
    saved[0].values.resize(320, kNaN);
    std::vector<float> unreadModel(320, kInf);
    ILearner learner;
    int ret = -1;
    vptest::CaptureStdout([&]() { ret = learner.Init(saved, 0, unreadModel); });
    EXPECT_EQ(ret, 0);
    Info(learner);
    EXPECT_EQ(Counts(), (std::vector<int>{0, 3}));
    EXPECT_EQ(records[0].values[279], 7.0f);
    // The NaN passed in at this place is not handed back: what was not read comes out as zero.
    EXPECT_EQ(records[0].values[280], 0.0f);
    EXPECT_TRUE(model.empty());
}

// Comparisons with NaN are false, so the score is neither above 0.65, nor below 0.55, nor
// negative. The round therefore ends with -9 and not with the -1 of a negative score.
TEST_F(LearnerTest, NotANumberEmbeddingChangesNoTemplate)
{
    std::vector<float> e = TheEmbedding();
    e[0] = std::nanf("");
    fake_engine::config().firstOutput = e;
    ILearner learner;
    vptest::CaptureStdout([&]() { learner.Init(Records({0.7}, {3, 2}), 0, {}); });
    EXPECT_EQ(Process(learner), -9);
    Info(learner);
    EXPECT_EQ(Counts(), (std::vector<int>{3, 2}));
}

// The names in the working directory, sorted.
std::vector<std::string> FolderEntries()
{
    std::vector<std::string> names;
    DIR *dir = opendir(".");
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list the working directory";
        return names;
    }
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order, and the callers compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

// Saving is not a condition for enrolment: the round still returns 0 and the model stays available
// in memory.
TEST_F(LearnerTest, FailedSaveKeepsTheModelEnrolled)
{
    // A file cannot take the place of a folder, so the save fails when it replaces the name.
    // Unlike missing write permission, this also stops a process that runs as root.
    ASSERT_EQ(mkdir("enroll.pb", 0700), 0);
    ILearner learner;
    vptest::CaptureStdout([&]() { learner.Init(Records({0.6}, {16}), 0, {}); });
    EXPECT_EQ(Process(learner), 0);
    EXPECT_NE(output.find("The saving model cannot be replaced\nsave model failed\n"), std::string::npos) << output;
    Info(learner);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(model.size(), 320u);
    // What was there stays, and the new file is not left beside it.
    struct stat st;
    ASSERT_EQ(lstat("enroll.pb", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"enroll.pb"});
}

// A link at the model's name is replaced by the model, not written through.
TEST_F(LearnerTest, ASaveReplacesALinkInsteadOfWritingThroughIt)
{
    struct stat st;
    if (stat("/dev/full", &st) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Writing to this device fails for lack of space, so the success message below is possible
    // only if the link itself was replaced.
    ASSERT_EQ(symlink("/dev/full", "enroll.pb"), 0);
    ILearner learner;
    vptest::CaptureStdout([&]() { learner.Init(Records({0.6}, {16}), 0, {}); });
    EXPECT_EQ(Process(learner), 0);
    EXPECT_NE(output.find("Save model sucess\nSaveModel model success\n"), std::string::npos) << output;
    // lstat looks at the name itself; stat would follow a link that was still there and describe
    // its target.
    ASSERT_EQ(lstat("enroll.pb", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 1128);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"enroll.pb"});
}

// A save over an earlier model, in a child process with a file-size limit below the model's size: the write fails
// (the limit's signal ignored) or the process is ended by the signal while it writes. Either way the earlier model
// stays whole; a failed write also leaves no file of its own behind. Without the limit the new model replaces it.
struct SaveCase {
    const char *name;
    rlim_t fileSizeLimit;  // RLIM_INFINITY: none
    bool ignoreSignal;
    bool endedBySignal;
    int result;  // of SaveModel, when the child was not ended
    bool replaced;
};

void PrintTo(const SaveCase &c, std::ostream *os)
{
    *os << c.name;
}

class LearnerSaveTest : public LearnerTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(LearnerSaveTest, TheEarlierModelStaysWholeUntilTheNewOneIs)
{
    const SaveCase &tc = GetParam();
    // The earlier file has the same size as a real model, so an overwritten one is recognised by
    // its bytes and not by its length.
    const std::string earlier(1128, '\x5a');
    vptest::WriteFile("enroll.pb", earlier);
    std::vector<float> values(280, 0.0f);
    for (int i = 0; i < 280; i++) {
        // Multiples of 0.25 are exact in float and all differ, so a shifted or swapped value
        // shows.
        values[i] = 0.25f * static_cast<float>(i);
    }
    // Text still buffered here would be copied into the child by fork and written a second time by
    // the child's own flush.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, 1);
        }
        // When the limit is hit, the default action of this signal ends the process; with the
        // signal ignored the write returns an error instead. Signal and limit are set in the child
        // only, so the test process keeps its own.
        signal(SIGXFSZ, tc.ignoreSignal ? SIG_IGN : SIG_DFL);
        struct rlimit limit = {tc.fileSizeLimit, tc.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            // 100 is none of the statuses the parent accepts, so a limit that could not be set
            // fails the test.
            _exit(100);
        }
        ILearner learner;
        int ret = learner.SaveModel(ToVector(values));
        fflush(stdout);
        // An exit status has 8 bits, so -1 is mapped to 1 and any unexpected result to 2. _exit
        // leaves without running the exit handlers inherited from the test program.
        _exit(ret == 0 ? 0 : ret == -1 ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (tc.endedBySignal) {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), tc.result == 0 ? 0 : 1);
    }
    const std::string file = vptest::ReadFile("enroll.pb");
    if (!tc.replaced) {
        EXPECT_EQ(file, earlier);
    } else {
        ASSERT_EQ(file.size(), 1128u);
        // The length must be given because the text contains zero bytes. 18 01 00 00 is the count
        // 280, lowest byte first: 0x118 = 256 + 24.
        EXPECT_EQ(file.substr(0, 8), std::string("FV \x04\x18\x01\x00\x00", 8));
        std::vector<float> stored(280);
        std::memcpy(stored.data(), file.data() + 8, 1120);
        EXPECT_EQ(stored, values);
    }
    // A process ended in the middle of a write cannot clean up, so what else lies in the folder is
    // checked only when the child exited by itself.
    if (!tc.endedBySignal) {
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"enroll.pb"});
    }
}

// 600 lies between the 8 bytes of header and the full 1128, so the write breaks off partway; 0
// refuses the first byte. In the row ended by the signal the result is not read.
const SaveCase kSaveCases[] = {
    {"WriteFails", 600, true, false, -1, false},
    {"EndedWhileWriting", 600, false, true, 0, false},
    {"NothingWritten", 0, true, false, -1, false},
    {"Succeeds", RLIM_INFINITY, true, false, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Model, LearnerSaveTest, testing::ValuesIn(kSaveCases),
    [](const testing::TestParamInfo<SaveCase> &paramInfo) { return std::string(paramInfo.param.name); });

// Model and embedding point the same way, so the score is 1 whatever their lengths: 2 * 64 over 2
// * 64. The templates are left alone and nothing is saved.
TEST_F(LearnerTest, VerifiesAgainstARestoredModel)
{
    ILearner learner;
    std::vector<float> hostModel(320, 0.0f);
    hostModel[0] = 2.0f;
    vptest::CaptureStdout([&]() { learner.Init(Records({0.4}, {3}), 1, hostModel); });
    EXPECT_EQ(Process(learner), 0);
    EXPECT_NE(output.find("ENROLL_COMPLETE\n"), std::string::npos);
    EXPECT_NE(output.find("Cos scored success, score: 1.000000\nscore is: 1.000000\n"), std::string::npos) << output;
    Info(learner);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Counts(), std::vector<int>{3});
    EXPECT_EQ(model, hostModel);
    EXPECT_EQ(access("enroll.pb", F_OK), -1);
}

TEST_F(LearnerTest, EmbeddingFailuresComeBackWithTheirCode)
{
    fake_engine::config().createReturnsNull = true;
    ILearner learning;
    vptest::CaptureStdout([&]() { learning.Init({}, 0, {}); });
    EXPECT_EQ(Process(learning), -1);
    EXPECT_NE(output.find("Computer ivector failed\n"), std::string::npos) << output;

    // The failure setting still applies. A learner restored in state 1 takes the verifying path,
    // which reports the same code with other text.
    ILearner verifying;
    vptest::CaptureStdout([&]() { verifying.Init({}, 1, std::vector<float>(320, 1.0f)); });
    EXPECT_EQ(Process(verifying), -1);
    EXPECT_NE(output.find("extract embedding failed\nextract embedding failed\n"), std::string::npos) << output;
}

// Init keeps a state that LearnProcess cannot handle; the round then ends with -1 before the
// network has run once.
TEST_F(LearnerTest, UnknownStateGivesMinusOne)
{
    ILearner learner;
    vptest::CaptureStdout([&]() { learner.Init(Records({0.4}, {3}), 2, {}); });
    EXPECT_EQ(Process(learner), -1);
    EXPECT_NE(output.find("system statue = 2\n"), std::string::npos);
    EXPECT_EQ(fake_engine::record().runs, 0);
    Info(learner);
    EXPECT_EQ(state, 2);
    EXPECT_TRUE(model.empty());
}

TEST_F(LearnerTest, NoSamplesGiveMinusEight)
{
    ILearner learner;
    vptest::CaptureStdout([&]() { learner.Init({}, 0, {}); });
    // Init's own text is captured separately above, so the comparison covers only the two refused
    // calls. A missing buffer and a size of 0 are refused alike.
    std::string text = vptest::CaptureStdout([&]() {
        EXPECT_EQ(learner.LearnProcess(std::shared_ptr<int16_t>(), 64000), -8);
        EXPECT_EQ(learner.LearnProcess(vptest::SharedPcm({1, 2}), 0), -8);
    });
    EXPECT_EQ(text, "data nullptr or size is:64000\ndata nullptr or size is:0\n");
}

TEST_F(LearnerTest, RecordsAreReadUpTo280ValuesAndReturnedAs320)
{
    std::vector<TemplateRecord> host(2);
    host[0].values.assign(100, 3.0f);
    host[0].count = 4;
    // Each value equals its index, so the cut after 280 values is visible in the result.
    for (int i = 0; i < 400; i++) {
        host[1].values.push_back(static_cast<float>(i));
    }
    host[1].count = 9;
    std::vector<float> shortModel(100, 5.0f);
    ILearner learner;
    vptest::CaptureStdout([&]() { learner.Init(host, 1, shortModel); });
    // The outputs start with wrong sizes and contents to show that GetLearnInfo replaces them. The
    // Info helper would hide this, because it clears them first.
    records.assign(3, TemplateRecord());
    model.assign(5, 1.0f);
    learner.GetLearnInfo(&records, &state, &model);
    ASSERT_EQ(records.size(), 2u);
    for (int j = 0; j < 320; j++) {
        EXPECT_EQ(records[0].values[j], j < 100 ? 3.0f : 0.0f) << j;
        EXPECT_EQ(records[1].values[j], j < 280 ? static_cast<float>(j) : 0.0f) << j;
        EXPECT_EQ(model[j], j < 100 ? 5.0f : 0.0f) << j;
    }
    EXPECT_EQ(Counts(), (std::vector<int>{4, 9}));
    EXPECT_EQ(state, 1);

    ILearner learning;
    vptest::CaptureStdout([&]() { learning.Init(host, 0, shortModel); });
    // In state 0 the model is emptied as well, even though Init was given one and the output held
    // old values.
    model.assign(5, 1.0f);
    learning.GetLearnInfo(&records, &state, &model);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(model.empty());
}

TEST_F(LearnerTest, ScoreNeedsEqualDimensions)
{
    ILearner learner;
    std::string text = vptest::CaptureStdout([&]() {
        EXPECT_EQ(
            learner.Score(ToVector(std::vector<float>(280, 1.0f)), ToVector(std::vector<float>(192, 1.0f))), -1.0);
        // The small term in the divisor keeps two zero vectors from giving 0 / 0, so the score is
        // 0 and not NaN.
        EXPECT_EQ(
            learner.CosineScore(ToVector(std::vector<float>(280, 0.0f)), ToVector(std::vector<float>(280, 0.0f))), 0.0);
    });
    EXPECT_EQ(text,
        "Model dimensions are not equal, test vector dim: 280, train vector dim: 192\n"
        "Cos scored success, score: 0.000000\n");
}

// Indices 191 and 192 sit on both sides of the limit. The two values of 100 meet zeros in the
// other vector, so they could only change the norms: counting one would raise a norm from 5 to
// about 100.
TEST_F(LearnerTest, CosineScoreUsesTheFirst192Values)
{
    ILearner learner;
    std::vector<float> a(280, 0.0f);
    std::vector<float> b(280, 0.0f);
    a[0] = 3.0f;
    b[0] = 3.0f;
    a[191] = 4.0f;
    b[191] = -4.0f;
    a[192] = 100.0f;  // not scored
    b[250] = 100.0f;
    vptest::CaptureStdout([&]() {
        // (9 - 16) / (5 * 5 + 1e-6), in float
        float den = 5.0f * 5.0f;
        // Near 25 neighbouring floats are about 0.0000019 apart, so this addition moves to the
        // next float and is not lost. Leaving it out could change the expected score in its last
        // bits.
        den = den + 0.000001f;
        EXPECT_EQ(learner.CosineScore(ToVector(a), ToVector(b)), static_cast<double>(-7.0f / den));
    });
}

// The number in the first line is 0 for a learner that was initialised and 1 for one that was not;
// LearnRelease returns 0 in both cases.
TEST_F(LearnerTest, ReleaseLineFollowsInitialisation)
{
    {
        ILearner first;
        vptest::CaptureStdout([&]() { first.Init({}, 0, {}); });
        EXPECT_EQ(
            vptest::CaptureStdout([&]() { EXPECT_EQ(first.LearnRelease(), 0); }), "learner release:0\nLearnRelease:\n");
    }
    ILearner second;
    EXPECT_EQ(vptest::CaptureStdout([&]() { EXPECT_EQ(second.LearnRelease(), 0); }),
        "learner release:1\nlearner has released\n");
}

}  // namespace
