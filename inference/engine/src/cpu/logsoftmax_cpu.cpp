// The member functions of LogSoftmaxCPU declared in logsoftmax_cpu.hpp.
#include "logsoftmax_cpu.hpp"

std::shared_ptr<Operator> LogSoftmaxCPU::clone()
{
    std::shared_ptr<LogSoftmaxCPU> mem = std::shared_ptr<LogSoftmaxCPU>(new LogSoftmaxCPU(this->dt, this->p));
    *mem = *this;
    return mem;
}
