#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The notice's width for a message of messageLength UTF-16 units: a message too long for the
// current width widens the window, a shorter one leaves it as it is.
int noticeWidthFor(int currentWidth, int messageLength);
// The left edge that centres a window of the given width on a screen, rounded toward zero.
int centredOffset(int screenExtent, int windowExtent);

// A white ring of sectors that turns while the event loop runs.
class ActivityIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);
    int frame() const { return m_frame; }
    bool isAnimating() const;
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_frame = 0;
};

// The busy notice: a small window above all others with a message and a spinning indicator,
// shown while the program works on the user-interface thread.
class THWarningForm : public QWidget
{
    Q_OBJECT
public:
    THWarningForm();

    ActivityIndicator* ActivityIndicator1;
    QWidget* pnl1;
    QLabel* lbWarning;
    QLabel* cxLabel1;

private:
    void FormCreate();
};

// The one notice window; null until the first ShowHWarning.
extern THWarningForm* HWarningForm;

void ShowHWarning(const QString& message);
void HideHWarning();
