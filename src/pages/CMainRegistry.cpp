#include "pages/CMainRegistry.h"

namespace vellox {

CMainRegistry::CMainRegistry(QWidget* parent) : CTreeListPage(346, parent) {}

}  // namespace vellox
