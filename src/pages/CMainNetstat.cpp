#include "pages/CMainNetstat.h"

namespace vellox {

CMainNetstat::CMainNetstat(QWidget* parent) : CMainPage(1051, parent), list_(new QTreeWidget(this)) {
    list_->setRootIsDecorated(false);
    list_->setHeaderHidden(true);
    SetList(list_);
}

}  // namespace vellox
