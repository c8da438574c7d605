#include "gui/reader/reader_slots.h"

#include "app/theme/palette.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tolvex {
namespace {

// A white card with the reader's rounded corners and a hairline border, where the HTML body goes.
class HTMLBodyCard final : public QWidget {
public:
    explicit HTMLBodyCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("htmlBody"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(shape, Qt::white);
        painter.setPen(QPen(resolved(hairlineColor, this), 1));
        painter.drawPath(shape);
    }
};

QWidget* placeholder(const char* name, QWidget* parent) {
    auto* const made = new QWidget(parent);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

} // namespace

QWidget* ReaderSlots::htmlBody(const std::shared_ptr<AppModel>&, const StoredBody&, double, QWidget* parent) {
    return new HTMLBodyCard(parent);
}

QWidget* ReaderSlots::conversation(const std::shared_ptr<AppModel>&, const OpenWindow&, QWidget* parent) {
    QWidget* const made = placeholder("conversation", parent);
    made->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return made;
}

QWidget* ReaderSlots::attachmentStrip(const std::shared_ptr<AppModel>&, const std::vector<MailAttachment>&,
                                      QWidget* parent) {
    return placeholder("attachmentStrip", parent);
}

QWidget* ReaderSlots::replyBar(const std::shared_ptr<AppModel>&, const OpenWindow&, const StoredMessage&,
                               QWidget* parent) {
    QWidget* const made = placeholder("replyBar", parent);
    made->setMinimumHeight(44);
    return made;
}

QWidget* ReaderSlots::chatPane(const std::shared_ptr<AppModel>&, const OpenWindow&, QWidget* parent) {
    QWidget* const made = placeholder("chatPane", parent);
    made->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return made;
}

QWidget* ReaderSlots::aiCard(const std::shared_ptr<AppModel>&, QWidget* parent) {
    return placeholder("aiCard", parent);
}

QWidget* ReaderSlots::aiMenu(const std::shared_ptr<AppModel>&, const OpenWindow&, QWidget* parent) {
    QWidget* const made = placeholder("aiMenu", parent);
    made->setFixedSize(0, 0);
    return made;
}

} // namespace tolvex
