#pragma once
// A text label that works as a web link: link colours, hand pointer, the
// target as its tooltip, opened by a click or the Space key.
#include <QColor>
#include <QLabel>

namespace vellox {

class Prompter;

class CHyperLink : public QLabel {
    Q_OBJECT
  public:
    enum Option : unsigned {
        kUnderline = 0x01,
        kUseHover = 0x02,
        kAutoSize = 0x04,
        kOpenOnPress = 0x08,
        kFocusOnClick = 0x10,
        kNoHandCursor = 0x20,
        kNoFocusColour = 0x40,
    };
    static constexpr unsigned kDefaultOptions = 0x1A;

    // `text` is the window text; with an empty target the text is the target.
    explicit CHyperLink(const QString& text, QWidget* parent = nullptr);

    void SetTarget(const QString& target);
    QString Target() const { return target_; }
    void SetOptions(unsigned options);
    unsigned Options() const { return options_; }
    void SetTextFont(const QFont& font);
    // Where failures to open are reported.
    void SetPrompter(Prompter* prompter) { prompter_ = prompter; }

    // Opens the target. Once the desktop has told how that went, a success
    // draws the link as visited and a failure beeps and says why.
    void OpenTarget();

    bool Hover() const { return hover_; }
    bool HasFocusFlag() const { return focus_; }
    bool Visited() const { return visited_; }
    QColor TextColour() const { return LinkColour(hover_, focus_, visited_, options_); }

    static QColor LinkColour(bool hover, bool focus, bool visited, unsigned options);
    // The message for an open that failed with `code`, without its prefix.
    static QString OpenErrorText(int code);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void ApplyLook();
    void Opened(int result);

    bool focus_ = false;
    bool hover_ = false;
    bool visited_ = false;
    unsigned options_ = kDefaultOptions;
    QString target_;
    Prompter* prompter_ = nullptr;
};

}  // namespace vellox
