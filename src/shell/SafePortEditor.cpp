/*
 * Lets the user edit a list of texts and accepts or undoes each edit as it ends. An item carries
 * two texts: the visible one, which the editor changes, and the one under kCommittedText, on which
 * Rows and the duplicate check rely. Edits by hand or through CommitEdit arrive in OnItemChanged,
 * which commits the text, restores the old one or removes a new row. Code that fills, restores or
 * moves rows sets settingText_ meanwhile, so that this is not taken for an edit.
 */
#include "shell/SafePortEditor.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QListWidget>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "pages/Commands.h"
#include "platform/Prompter.h"
#include "shell/Resources.h"
#include "shell/StringTable.h"

namespace vellox {

namespace {

// The text a row held when its editing last ended; an in-place edit is
// compared with it and may be put back to it.
constexpr int kCommittedText = Qt::UserRole + 1;
constexpr int kRowPicture = 23006;

}  // namespace

SafePortEditor::SafePortEditor(Prompter& prompter, QWidget* parent)
    : QWidget(parent), prompter_(prompter) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    toolBar_ = new QToolBar(this);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->setMovable(false);
    QStyle* look = style();
    newAction_ = toolBar_->addAction(look->standardIcon(QStyle::SP_FileIcon), tr("New"));
    deleteAction_ =
        toolBar_->addAction(look->standardIcon(QStyle::SP_DialogDiscardButton), tr("Delete"));
    upAction_ = toolBar_->addAction(look->standardIcon(QStyle::SP_ArrowUp), tr("Move Up"));
    downAction_ = toolBar_->addAction(look->standardIcon(QStyle::SP_ArrowDown), tr("Move Down"));
    layout->addWidget(toolBar_);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("list1002"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    // Each row carries the port picture when the program has one.
    const QPixmap picture = LoadBitmap(kRowPicture, QSize(16, 16));
    if (!picture.isNull()) {
        rowPicture_ = QIcon(picture);
        list_->setIconSize(QSize(16, 16));
    }
    layout->addWidget(list_);

    connect(newAction_, &QAction::triggered, this, &SafePortEditor::NewRow);
    connect(deleteAction_, &QAction::triggered, this, &SafePortEditor::DeleteRow);
    connect(upAction_, &QAction::triggered, this, &SafePortEditor::MoveUp);
    connect(downAction_, &QAction::triggered, this, &SafePortEditor::MoveDown);
    connect(list_, &QListWidget::itemChanged, this, &SafePortEditor::OnItemChanged);
    connect(list_, &QListWidget::currentRowChanged, this, &SafePortEditor::UpdateActions);
    // Queued, so the handler, which may delete rows, runs after the delegate has finished closing
    // its editor.
    connect(list_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            &SafePortEditor::OnEditorClosed, Qt::QueuedConnection);
    UpdateActions();
}

// Both texts start out equal, so a fresh item does not count as edited. An empty committed text
// marks a new row.
QListWidgetItem* SafePortEditor::MakeItem(const QString& text) {
    auto* item = new QListWidgetItem(text);
    item->setData(kCommittedText, text);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (!rowPicture_.isNull()) item->setIcon(rowPicture_);
    return item;
}

void SafePortEditor::SetRows(const std::vector<std::string>& rows) {
    settingText_ = true;
    list_->clear();
    for (const std::string& row : rows) list_->addItem(MakeItem(QString::fromStdString(row)));
    settingText_ = false;
    UpdateActions();
}

// An edit in progress is not seen here, and a new row still being typed comes back as an empty
// string.
std::vector<std::string> SafePortEditor::Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < list_->count(); ++i) {
        rows.push_back(list_->item(i)->data(kCommittedText).toString().toStdString());
    }
    return rows;
}

// A negative limit means none. Lowering it removes no rows; only NewRow and its button obey it.
void SafePortEditor::SetMaxRows(int rows) {
    maxRows_ = rows;
    UpdateActions();
}

// The item itself is skipped, so a row may change just its case: "Web" can become "WEB" in its own
// row, while another row is refused "web".
bool SafePortEditor::HeldByAnotherRow(const QListWidgetItem* item, const QString& text) const {
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem* other = list_->item(i);
        if (other == item) continue;
        if (other->data(kCommittedText).toString().compare(text, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool SafePortEditor::CommitEdit(int row, const QString& text) {
    QListWidgetItem* item = list_->item(row);
    if (item == nullptr) return false;
    if (item->data(kCommittedText).toString() == text) return true;
    // The end of an edit: OnItemChanged decides, and may take the row away.
    lastEditAccepted_ = false;
    // Setting the text an item already shows raises no itemChanged signal, so the check is then
    // called directly.
    if (item->text() == text) {
        OnItemChanged(item);
    } else {
        item->setText(text);
    }
    // OnItemChanged may have deleted the item by now, so the result is read from the flag, which
    // only an accepted edit sets.
    return lastEditAccepted_;
}

void SafePortEditor::OnItemChanged(QListWidgetItem* item) {
    if (settingText_) return;
    const QString text = item->text();
    const QString previous = item->data(kCommittedText).toString();
    if (text == previous) return;

    if (text.isEmpty() || HeldByAnotherRow(item, text)) {
        // An emptied row gets its old text back without a message; only a duplicate is reported.
        const bool refused = !text.isEmpty();
        if (previous.isEmpty()) {
            // A new row that got no text of its own goes again.
            delete list_->takeItem(list_->row(item));
            UpdateActions();
        } else {
            settingText_ = true;
            item->setText(previous);
            settingText_ = false;
        }
        // The box comes once the editor has closed: a modal box while it is
        // still open would take its focus and make it commit a second time.
        if (refused)
            QMetaObject::invokeMethod(this, &SafePortEditor::ShowRefusal, Qt::QueuedConnection);
        return;
    }
    // This raises itemChanged again; the nested call finds both texts equal and returns, so
    // Changed is emitted once.
    item->setData(kCommittedText, text);
    lastEditAccepted_ = true;
    emit Changed();
}

void SafePortEditor::ShowRefusal() {
    prompter_.Show("This item is already part of the list, please use another name",
                   LoadString(kStrAppTitle).toStdString(), PromptButtons::Ok, PromptIcon::Warning);
}

void SafePortEditor::OnEditorClosed() {
    // A new row left without a text is taken away again.
    for (int i = list_->count() - 1; i >= 0; --i) {
        // Counted downward because taking a row shifts those after it. A text left empty equals
        // the committed one, so OnItemChanged ignores it and the row has to go here, unless its
        // editor is still open.
        QListWidgetItem* item = list_->item(i);
        if (item->data(kCommittedText).toString().isEmpty() && item->text().isEmpty() &&
            !list_->isPersistentEditorOpen(item)) {
            delete list_->takeItem(i);
        }
    }
    UpdateActions();
}

void SafePortEditor::NewRow() {
    if (maxRows_ >= 0 && list_->count() >= maxRows_) return;
    settingText_ = true;
    QListWidgetItem* item = MakeItem(QString());
    list_->addItem(item);
    settingText_ = false;
    list_->setCurrentItem(item);
    UpdateActions();
    if (list_->isVisible()) list_->editItem(item);
}

void SafePortEditor::DeleteRow() {
    const int row = list_->currentRow();
    if (row < 0) return;
    // Read before the item is deleted. A new row without a text was never announced by Changed, so
    // its removal is not either.
    const bool hadText = !list_->item(row)->data(kCommittedText).toString().isEmpty();
    delete list_->takeItem(row);
    UpdateActions();
    if (hadText) emit Changed();
}

void SafePortEditor::MoveUp() { Move(-1); }
void SafePortEditor::MoveDown() { Move(1); }

// The same item is taken out and put back, so its committed text goes with it. With three rows,
// moving row 2 down gives target 3, past the end, and nothing happens. With no current row, -1 + 1
// gives a valid target 0, hence the separate test of row.
void SafePortEditor::Move(int step) {
    const int row = list_->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= list_->count()) return;
    settingText_ = true;
    QListWidgetItem* item = list_->takeItem(row);
    list_->insertItem(target, item);
    settingText_ = false;
    // Keeps the moved row current, so repeated clicks carry the same row further.
    list_->setCurrentRow(target);
    emit Changed();
}

// With a limit of 4, four rows and row 3 current, New is off, Move Up is on and Move Down is off,
// as 3 + 1 is not below 4.
void SafePortEditor::UpdateActions() {
    const int row = list_->currentRow();
    newAction_->setEnabled(maxRows_ < 0 || list_->count() < maxRows_);
    deleteAction_->setEnabled(row >= 0);
    upAction_->setEnabled(row > 0);
    downAction_->setEnabled(row >= 0 && row + 1 < list_->count());
}

}  // namespace vellox
