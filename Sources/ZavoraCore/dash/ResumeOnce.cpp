// The per-thread context object of ResumeOnce's queued resumptions.
#include "dash/ResumeOnce.h"

namespace zavora::detail {

QObject* resumeContext() {
    thread_local std::unique_ptr<QObject> context = std::make_unique<QObject>();
    return context.get();
}

}  // namespace zavora::detail
