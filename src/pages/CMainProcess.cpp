#include "pages/CMainProcess.h"

namespace vellox {

CMainProcess::CMainProcess(QWidget* parent) : CMainPage(1052, parent), list_(new QTreeWidget(this)) {
    list_->setRootIsDecorated(false);
    list_->setHeaderHidden(true);
    SetList(list_);
}

}  // namespace vellox
