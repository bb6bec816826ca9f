// Channel resize layers: channels padded up to the blocked layout of 8, or padded channels cut back, per channel group.
#ifndef QIV_ENGINE_CHANNEL_RESIZE_HPP
#define QIV_ENGINE_CHANNEL_RESIZE_HPP

#include "record_operator.hpp"

class ChannelResize : public RecordOperator<ChannelResizeParamSpec, OT_ChannelResize> {
public:
    using RecordOperator::RecordOperator;
};

#endif
