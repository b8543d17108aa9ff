#include "desk/transfer_framing.h"
#include "sync/setup_plan_format.h"

#include <cstdint>
#include <cstdlib>

// The desk's setup plan arrives length-framed over a transfer; reading it may skip lines but never crash, and
// what asks the user always has a text to ask with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QByteArray body = readLengthFramed(bytes).value_or(bytes);
    const SetupPlan plan = SetupPlan::parse(QString::fromUtf8(body));

    if (plan.made().size() + plan.taken().size() > plan.items.size())
        std::abort();
    const SetupPlanResult result{SetupPlanOutcome::plan, plan};
    if (result.asks() != plan.needsConfirm() || (result.asks() && result.body().isEmpty()))
        std::abort();
    if (!plan.needsConfirm() && !plan.body().isEmpty())
        std::abort();
    return 0;
}
