// String constants of the voiceprint module. Every voiceprint source file includes this header and holds its
// own copy of each constant (internal linkage), except the network model path: the build compiles that into
// model_path.cpp alone, so the other sources are the same for every model path. The network model path and the
// parameter prefix are read; the others name the host application's storage layout and keys.
#ifndef QIV_CONSTANTS_H
#define QIV_CONSTANTS_H

#include <string>

namespace Tavrin {
namespace Qiv {

// Network model file mapped for every utterance (defined in model_path.cpp).
extern const char QIV_NNET_MODEL_PATH[];

// The host application's private storage.
static const std::string QIV_APP_DATA_DIR = std::string("/data/data/") + "com.tavrin.qiv" + "/files";
static const std::string QIV_APP_DE_DATA_DIR = std::string("/data/user_de/0/") + "com.tavrin.qiv" + "/files";

static const std::string IVECTOR_DIR = "/ivector/";
static const std::string PATH_SEPARATOR = "/";
static const std::string VERSION_FILE_PATH = "/vendor/etc/models/Qiv/build/Version.txt";
static const std::string VERSION_KEY = "Version";
static const std::string QIV_BREATH_DIR = "/qiv_breath/";
static const std::string AUTOLEARN_DIR = "/autolearn/";
static const std::string TMP_DIR = "/tmp/";
static const std::string PCM_DIR = "/pcm/";
static const std::string IVECTOR_DM_PATH = "/vendor/etc/models/Qiv/build/Ivector.dm";
static const std::string IVECTOR_MODEL_DIR = "/ivector/";
static const std::string IV_DIR = "/iv/";
static const std::string QIV_DIR = "/qiv/";
static const std::string ENROLL_DIR = "/enroll/";
static const std::string GHMM_DIR = "/ghmm/";
static const std::string TRAIN_HIGH_DIR = "/train_high/";
static const std::string TRAIN_LOW_DIR = "/train_low/";
static const std::string TEST_DIR = "/test/";
static const std::string MODEL_DIR = "/model/";
static const std::string TEMPLATE_DIR = "/template/";
static const std::string TPL_DIR = "/tpl/";
static const std::string BACKUP_DIR = "/backup/";
static const std::string ENROLL_NAME = "enroll";
static const std::string LEARN_NAME = "learn";
static const std::string ENROLL_MODEL_NAME = std::string("enroll") + "_model.pb";
static const std::string LEARN_MODEL_NAME = std::string("learn") + "_model.pb";
static const std::string TP_MODEL_NAME = "TP_model.pb";
static const std::string SEC_STORAGE_TAVRIN = "sec_storage_data/qivTavrin";
static const std::string SEC_STORAGE_BREATH = "sec_storage_data/qivBreath";
static const std::string SEC_STORAGE_EXTRACT = "sec_storage_data/qivExtract";
static const std::string KEY_ENERGY_PREFIX = "Energy_";
static const std::string KEY_AVG_ENERGY_PREFIX = "AvgEnergy_";
static const std::string KEY_ENERGY = "Energy";
static const std::string KEY_ENROLL_TIME = "EnrollTime";
static const std::string KEY_VERIFY_INFO = "VerifyInfo";
static const std::string KEY_ENROLL_MODEL_SCORE = "EnrollModelScore";
static const std::string KEY_ENROLL_MODEL_THRESHOLD = "EnrollModelThreshold";
static const std::string KEY_LEARN_MODEL_SCORE = "LearnModelScore";
static const std::string KEY_LEARN_MODEL_SCORE_LIST = "LearnModelScoreList";
static const std::string KEY_LEARN_MODEL_THRESHOLD = "LearnModelThreshold";
static const std::string KEY_THRESHOLD_STRATEGY_TYPE = "ThresholdStrategyType";
static const std::string KEY_NPU_COMPUTE_RESULT = "NpuComputeResult";
static const std::string KEY_NPU_ERROR_TIMES = "NpuErrorTimes";
static const std::string KEY_AUTOLEARN_INFO = "AutolearnInfo";
static const std::string KEY_FILTER_STRATEGY = "FilterStrategy";
static const std::string KEY_SCORE_STRATEGY = "ScoreStrategy";
static const std::string KEY_SNR = "Snr";
static const std::string KEY_TEST_PCM_ON_NEW_MODEL_SCORES = "TestPcmOnNewModelScores";
static const std::string KEY_TEST_PCM_ON_ENROLL_MODEL_SCORES = "TestPcmOnEnrollModelScores";
static const std::string KEY_TEST_PCM_ON_LEARN_MODEL_SCORES = "TestPcmOnLearnModelScores";
static const std::string KEY_ENROLL_PCM_ON_NEW_MODEL_SCORES = "EnrollPcmOnNewModelScores";
static const std::string KEY_LATEST_LEARN_RESULT = "LatestLearnResult";
static const std::string KEY_TEST_PCM_UPDATE_TIME = "TestPcmUpdateTime";
static const std::string KEY_TEST_PCM_NUM = "TestPcmNum";
static const std::string KEY_TRAIN_PCM_UPDATE_TIME = "TrainPcmUpdateTime";
static const std::string KEY_TRAIN_HIGH_PCM_NUM = "TrainHighPcmNum";
static const std::string KEY_TRAIN_LOW_PCM_NUM = "TrainLowPcmNum";
static const std::string KEY_LEARN_TIMES = "LearnTimes";
static const std::string KEY_LEARN_MODEL_UPDATE_TIMES = "LearnModelUpdateTimes";
static const std::string KEY_TEMPLATE_MODEL_PATH = "TemplateModelPath";
static const std::string KEY_LEARN_MODEL_PATH = "LearnModelPath";
static const std::string BREATH_HISTORY_FILE = "breath_history_info.dat";

// Prefix of the only run-time parameter.
static const std::string SEC_PATH_PREFIX = "sec_path:";

}  // namespace Qiv
}  // namespace Tavrin

#endif
