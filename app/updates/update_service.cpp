#include "app/updates/update_service.h"

namespace UpdateService {

QCoro::Task<void> init()
{
    co_return;
}

}  // namespace UpdateService
