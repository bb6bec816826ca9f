// The base of the network graph: its operators, data type, name and algorithm map, and the processor core it
// runs on (detected, chosen by affinity policy and pinned when the model is created).
#ifndef QIV_ENGINE_MODEL_HPP
#define QIV_ENGINE_MODEL_HPP

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "algorithm_map.h"
#include "operator.hpp"
#include "tensor_desc.h"
#include "thread_affinity.h"

// Holds the operators of a network in run order and drives them on a processor core chosen at
// construction. The detecting constructor settles the schedule first, since the algorithm map is
// built from it; `prepare` then calls the subclass's four hooks in a fixed order.
// `find_stop_index` and `run_until` walk the same list by position, except that repeat and jump
// operators name the next position themselves. The schedule in `deviceInfo` is shared state: core
// selection writes it and `run_until` checks it before running anything.
class Model {
public:
    // Detects no core and leaves the algorithm map null.
    Model() = default;

    Model(AffinityPolicy affinityPolicy, DataType dataType, std::string modelName)
        : Model(affinityPolicy, dataType, std::move(modelName), default_cpu_info_source())
    {}

    // As above, reading the core kinds and frequencies from `source`.
    Model(AffinityPolicy affinityPolicy, DataType dataType, std::string modelName, CpuInfoSource source)
    {
        this->detect_cpu_cores(affinityPolicy, source);
        this->dt = dataType;
        this->name = std::move(modelName);
        if (IS_GPU(this->deviceInfo.schedule)) {
            UNI_ERROR_LOG("This library not support ARM MALI/Qualcomm GPU, please rebuild library with --gpu "
                          "option.\n");
        }
        // Reads the members, not the parameter, because `modelName` has been moved from by now.
        this->algorithmMap =
            std::make_shared<AlgorithmMap>(this->deviceInfo.schedule, this->name, std::string(), this->dt);
    }

    // Copies are shallow: both models point at the same operators and algorithm map, while name
    // and device info are separate.
    Model(const Model &model) = default;
    Model &operator=(const Model &model) = default;

    virtual ~Model()
    {
        // operators are released last first
        while (!this->ops.empty()) {
            // Drops only this model's reference; an operator that a copied model still holds lives
            // on.
            this->ops.pop_back();
        }
    }

    virtual void prepare(std::map<std::string, TensorDesc> inputDescMap)
    {
        this->infer_output_descs(inputDescMap);
        this->assign_storage();
        this->size_tmp_buffer();
        this->share_tmp_buffer();
    }

    virtual void run() = 0;

    // Follows the run order from `startIdx` to the first quantizable operator not in `excluded`.
    // With operators 1 and 2 quantizable and 1 excluded, a start at 0 gives 2. The result 0 means
    // either operator 0 or no match.
    virtual int find_stop_index(std::vector<int> excluded, int startIdx)
    {
        // The cast keeps the comparison signed. A negative start passes, skips the loop and yields
        // 0.
        CHECK_REQUIREMENT(startIdx < (int)this->ops.size());
        int i = startIdx;
        while (i >= 0 && i < (int)this->ops.size()) {
            std::shared_ptr<Operator> op = this->ops[i];
            bool skip = false;
            for (int index : excluded) {
                if (index == i) {
                    skip = true;
                }
            }
            if (op->quantizable() && !skip) {
                return i;
            }
            OperatorType type = op->op_type();
            if (type == OT_Repeat || type == OT_Jump) {
                i = op->next_operator_index();
            } else {
                i++;
            }
        }
        return 0;
    }

    virtual std::shared_ptr<Operator> get_op(int index)
    {
        CHECK_REQUIREMENT(index >= 0 && index < (int)this->ops.size());
        return this->ops[index];
    }

    // Runs up to and including `stopIdx`; an index that is never reached, such as -1, lets the run
    // go on to its end.
    virtual void run_until(int stopIdx)
    {
        CHECK_REQUIREMENT((this->deviceInfo.schedule == CPU_GENERAL) ||
            (((this->deviceInfo.schedule == X86_AVX2) || (this->deviceInfo.schedule == X86_AVX512)) ||
                (this->deviceInfo.schedule == X86_AVX512)) ||
            (((this->deviceInfo.schedule == ARM_A55) || (this->deviceInfo.schedule == ARM_A76)) ||
                (this->deviceInfo.schedule == ARM_V8) || (this->deviceInfo.schedule == ARM_V7)));
        U32 i = 0;
        while (i < this->ops.size()) {
            std::shared_ptr<Operator> op = this->ops[i];
            OperatorType type = op->op_type();
            if (type == OT_Repeat || type == OT_Jump) {
                // Tested before the operator is asked for its target, so stopping here leaves the
                // loop or jump decision untaken.
                if ((int)i == stopIdx) {
                    return;
                }
                // A target of -1 wraps to the largest U32, which ends the loop.
                i = op->next_operator_index();
            } else {
                op->run();
                if ((int)i == stopIdx) {
                    return;
                }
                i++;
            }
        }
    }

    virtual Status infer_output_descs(std::map<std::string, TensorDesc> inputDescMap) = 0;
    virtual void assign_storage() = 0;
    virtual void size_tmp_buffer() = 0;
    virtual void share_tmp_buffer() = 0;

    // Stops at the first operator with invalid tensors; an empty model passes.
    virtual bool check_tensors()
    {
        for (auto &op : this->ops) {
            if (!op->tensors_valid()) {
                return false;
            }
        }
        return true;
    }

    // The schedule becomes `arch`; a valid processor number also pins the calling thread there and hands the
    // schedule to every operator.
    void set_device_core(int cpuId, Arch arch)
    {
        this->deviceInfo.schedule = arch;
        if (cpuId >= 0 && cpuId < this->deviceInfo.cpuNum) {
            set_thread_affinity(cpuId);
            for (auto &op : this->ops) {
                op->set_arch(arch);
            }
        }
    }

    // A new choice by the model's policy; pins the calling thread and updates the schedule (not the operators).
    void reselect_core(int threadId)
    {
        DeviceInfo &d = this->deviceInfo;
        // The GPU policy still needs a CPU core for the calling thread, so one is picked as for
        // high performance.
        AffinityPolicy policy = d.affinityPolicy == POLICY_GPU ? POLICY_HIGH_PERFORMANCE : d.affinityPolicy;
        for (int i = 0; i < d.cpuNum; i++) {
            // A core exactly at the threshold stays a candidate.
            if (d.occupancies[i] > d.occupancyThreshold) {
                d.available[i] = false;
                UNI_INFO_LOG("Core %d is too busy. \n", i);
            }
        }
        d.schedule = pick_core_by_policy(d.archs, d.cpuIds, d.available, d.cpuNum, policy, threadId);
        // Busy marks last for one selection only; without this reset a core once busy would stay
        // excluded.
        for (int i = 0; i < d.cpuNum; i++) {
            d.available[i] = true;
        }
        // Must follow the pick, whose result would otherwise overwrite the GPU schedule.
        if (d.affinityPolicy == POLICY_GPU) {
            d.schedule = MALI;
        }
    }

    DeviceInfo get_device_info() const
    {
        return this->deviceInfo;
    }

    std::shared_ptr<AlgorithmMap> get_algorithm_map() const
    {
        return this->algorithmMap;
    }

    std::string get_name() const
    {
        return this->name;
    }

protected:
    void detect_cpu_cores(AffinityPolicy policy, CpuInfoSource source)
    {
        this->deviceInfo = read_cpu_cores(policy, source);
        this->reselect_core(0);
    }

    // Positions here are the indices that repeat and jump operators return.
    std::vector<std::shared_ptr<Operator>> ops;
    // Zeroed, so a default-built model has no cores and `set_device_core` pins nothing.
    DeviceInfo deviceInfo = {};
    DataType dt = DT_F32;
    std::shared_ptr<AlgorithmMap> algorithmMap;
    std::string name;
};

#endif
