#include "pages/CMainProcess.h"

namespace vellox {

CMainProcess::CMainProcess(QWidget* parent) : CTreeListPage(1052, parent) {}

}  // namespace vellox
