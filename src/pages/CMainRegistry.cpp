#include "pages/CMainRegistry.h"

namespace vellox {

CMainRegistry::CMainRegistry(QWidget* parent) : CMainPage(346, parent), list_(new QTreeWidget(this)) {
    list_->setRootIsDecorated(false);
    list_->setHeaderHidden(true);
    SetList(list_);
}

}  // namespace vellox
