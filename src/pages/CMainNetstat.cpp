#include "pages/CMainNetstat.h"

namespace vellox {

CMainNetstat::CMainNetstat(QWidget* parent) : CTreeListPage(1051, parent) {}

}  // namespace vellox
