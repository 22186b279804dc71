#include "pages/CTreeListPage.h"

namespace vellox {

CTreeListPage::CTreeListPage(int listId, QWidget* parent)
    : CMainPage(listId, parent), list_(new QTreeWidget(this)) {
    list_->setRootIsDecorated(false);
    list_->setHeaderHidden(true);
    SetList(list_);
}

}  // namespace vellox
