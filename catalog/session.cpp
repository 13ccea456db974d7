#include "catalog/session.h"

namespace kiv {

Session session;

}  // namespace kiv
