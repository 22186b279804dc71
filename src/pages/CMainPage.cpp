/*
 * Lays a page out without margins and adds its one list through SetList; an id of 1000 names it
 * "list1000".
 */
#include "pages/CMainPage.h"

#include <QVBoxLayout>

namespace vellox {

CMainPage::CMainPage(int listId, QWidget* parent) : QWidget(parent), listId_(listId) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void CMainPage::SetList(QWidget* list) {
    list_ = list;
    list_->setObjectName(QStringLiteral("list%1").arg(listId_));
    layout()->addWidget(list_);
}

}  // namespace vellox
