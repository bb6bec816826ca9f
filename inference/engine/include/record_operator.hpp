// Operators whose only state beyond the Operator part is their parameter record `p` (and, for some CPU classes, a
// few members of their own): the record's base class and the clone that such classes share.
#ifndef QIV_ENGINE_RECORD_OPERATOR_HPP
#define QIV_ENGINE_RECORD_OPERATOR_HPP

#include <memory>

#include "operator.hpp"

template <typename Record, OperatorType Type>
class RecordOperator : public Operator {
public:
    RecordOperator(DataType dataType, Record paramSpec)
    {
        this->dt = dataType;
        this->p = paramSpec;
    }

    OperatorType op_type() override
    {
        return Type;
    }

    Record get_param() const
    {
        return this->p;
    }

protected:
    Record p;
};

// A new object of the class from the source's data type and record, then the class's copy assignment (the
// Operator part, the record and the class's own members).
template <typename T>
std::shared_ptr<Operator> clone_record_operator(const T &source)
{
    std::shared_ptr<T> mem = std::shared_ptr<T>(new T(source.get_dt(), source.get_param()));
    *mem = source;
    return mem;
}

#endif
