// A Qt Widgets window for a screenshot under Wine. Its title gains " - painted" once it has
// drawn itself, so a watcher knows when the picture is complete. It closes after a minute in
// case nobody ends it.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class TSmokeWindow : public QWidget {
public:
    TSmokeWindow() {
        setWindowTitle(QStringLiteral("Quillmere smoke"));
        auto *layout = new QVBoxLayout(this);
        auto *label =
            new QLabel(QStringLiteral("Qt %1 on Windows").arg(QString::fromLatin1(qVersion())));
        QFont font = label->font();
        font.setPointSize(font.pointSize() * 2);
        label->setFont(font);
        layout->addWidget(label);
        layout->addWidget(new QLineEdit(QStringLiteral("recognised text")));
        layout->addWidget(new QPushButton(QStringLiteral("Translate")));
        resize(420, 200);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QWidget::paintEvent(event);
        if (!painted_) {
            painted_ = true;
            // Queued behind the flush of this paint to the screen.
            QTimer::singleShot(
                0, this, [this] { setWindowTitle(windowTitle() + QStringLiteral(" - painted")); });
        }
    }

private:
    bool painted_ = false;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    TSmokeWindow window;
    window.move(100, 100);
    window.show();
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
