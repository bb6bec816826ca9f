// The log-softmax operator on the CPU schedules: the softmax operator with the logarithm of its result.
#ifndef QIV_ENGINE_LOGSOFTMAX_CPU_HPP
#define QIV_ENGINE_LOGSOFTMAX_CPU_HPP

#include "softmax_cpu.hpp"

class LogSoftmaxCPU : public SoftmaxCPU {
public:
    LogSoftmaxCPU(DataType dataType, SoftmaxParamSpec paramSpec) : SoftmaxCPU(dataType, paramSpec) {}

    std::shared_ptr<Operator> clone() override;

    LogSoftmaxCPU &operator=(const LogSoftmaxCPU &) = default;

    OperatorType op_type() override
    {
        return OT_LogSoftmax;
    }

    void run() override
    {
        CHECK_STATUS(logsoftmax(inputTensors[0], this->p, this->temp, outputTensors[0], &this->archInfo));
    }
};

#endif
