#pragma once
// The editable one-column list of the safe ports with its small tool bar
// (New, Delete, Move Up, Move Down) and in-place editing. It refuses a text
// that another row already holds, compared without regard to case, and puts
// the row's previous text back.
#include <QIcon>
#include <QWidget>
#include <string>
#include <vector>

class QAction;
class QListWidget;
class QListWidgetItem;
class QToolBar;

namespace vellox {

class Prompter;

class SafePortEditor : public QWidget {
    Q_OBJECT
  public:
    explicit SafePortEditor(Prompter& prompter, QWidget* parent = nullptr);

    void SetRows(const std::vector<std::string>& rows);
    // The rows' texts in row order.
    std::vector<std::string> Rows() const;
    // At most this many rows; New is disabled at the limit.
    void SetMaxRows(int rows);

    // Ends an in-place edit of `row` with `text`, as the editor does; false
    // when the text is refused and the row keeps its text.
    bool CommitEdit(int row, const QString& text);
    // The tool bar's commands, on the current row.
    void NewRow();
    void DeleteRow();
    void MoveUp();
    void MoveDown();

    QListWidget* List() const { return list_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* NewAction() const { return newAction_; }
    QAction* DeleteAction() const { return deleteAction_; }
    QAction* MoveUpAction() const { return upAction_; }
    QAction* MoveDownAction() const { return downAction_; }

  signals:
    // The text of a row was edited, or rows were deleted or moved.
    void Changed();

  private:
    QListWidgetItem* MakeItem(const QString& text);
    void OnItemChanged(QListWidgetItem* item);
    void OnEditorClosed();
    void ShowRefusal();
    void Move(int step);
    void UpdateActions();
    bool HeldByAnotherRow(const QListWidgetItem* item, const QString& text) const;

    Prompter& prompter_;
    QIcon rowPicture_;
    QListWidget* list_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* newAction_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAction* upAction_ = nullptr;
    QAction* downAction_ = nullptr;
    int maxRows_ = -1;
    bool settingText_ = false;
    bool lastEditAccepted_ = false;
};

}  // namespace vellox
