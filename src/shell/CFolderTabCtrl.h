#pragma once
// The row of folder tabs under the main sheet: trapezoid tabs that overlap,
// the selected one drawn on top in bold with the top edge open beneath it.
#include <QFont>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace vellox {

class CFolderTabCtrl : public QWidget {
    Q_OBJECT
  public:
    // Tab style bit: a full border around the control.
    static constexpr unsigned kFullBorder = 0x1;

    explicit CFolderTabCtrl(int id, QWidget* parent = nullptr, unsigned style = 0);

    int Id() const { return id_; }
    // One tab per line of `captions`; then lays the tabs out.
    void LoadCaptions(const QString& captions);
    int AddTab(const QString& caption);
    int TabCount() const { return static_cast<int>(tabs_.size()); }
    QString Caption(int index) const { return tabs_.at(static_cast<std::size_t>(index)).caption; }
    QRect TabRect(int index) const { return tabs_.at(static_cast<std::size_t>(index)).rect; }
    int SelectedTab() const { return selected_; }
    // Returns the index, or -1 (and nothing changes) when it is out of range.
    int SelectTab(int index);
    // The tab under the point, the lower index where two overlap; -1 outside.
    int TabAt(QPoint point) const;
    int DesiredWidth() const { return desiredWidth_; }

    // What a paint draws at the current width: the unselected tabs in order,
    // and whether the selected one is drawn last.
    struct PaintPlan {
        std::vector<int> unselected;
        bool selectedDrawn = false;
    };
    PaintPlan PlanPaint() const;

    QSize sizeHint() const override;

  signals:
    // The user picked another tab (code 1 of the control `id`).
    void Notify(int id, int code, int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // With the keyboard focus, Left/Right (and Home/End) pick the neighbouring tab.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Tab {
        QString caption;
        QRect rect;
        QPolygon outline;
    };
    void LayoutTabs();
    void DrawTab(class QPainter& painter, const Tab& tab, bool selected) const;

    int id_;
    unsigned style_;
    std::vector<Tab> tabs_;
    int selected_ = 0;
    QFont normalFont_;
    QFont boldFont_;
    int desiredWidth_ = 0;
};

}  // namespace vellox
