#include "NoticeBox.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr double noticeOpacity = 230.0 / 255.0;
constexpr int pictureSize = 32;
// A notice wider than this wraps its text rather than stretching across the window.
constexpr int maximumNoticeWidth = 420;
constexpr int minimumNoticeWidth = 160;
// Beyond this a runaway text is cut off rather than making the notice taller than a screen.
constexpr int maximumNoticeHeight = 480;
constexpr int fadeInFallbackMilliseconds = 3000;
// A notice is a few lines; a runaway text must not make it cover the screen or stall the layout.
constexpr qsizetype maximumMarkupLength = 4096;
// No tag of the notice markup comes near this; longer stretches are text, which keeps the
// translation linear however many '<' a text holds.
constexpr qsizetype maximumTagLength = 200;

// Drawn at twice the shown size so the picture stays crisp on high-density screens.
QImage drawOkPicture()
{
    const int size = pictureSize * 2;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient disc(0, 0, 0, size);
    disc.setColorAt(0.0, QColor(0x4C, 0xC2, 0x4C));
    disc.setColorAt(1.0, QColor(0x1E, 0x8A, 0x2A));
    painter.setPen(QPen(QColor(0x17, 0x6B, 0x20), 2.0));
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    QPainterPath tick;
    tick.moveTo(size * 0.27, size * 0.52);
    tick.lineTo(size * 0.43, size * 0.68);
    tick.lineTo(size * 0.74, size * 0.34);
    painter.setPen(QPen(Qt::white, size * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    return image;
}

// The pictures travel inside the rich text as data URLs: the text then needs no resource lookup,
// which also means a notice can never make the renderer read a file or reach the network.
QString pictureSource(QStringView name)
{
    if (name.compare(u"ok"_s, Qt::CaseInsensitive) != 0)
        return {};
    static const QString okSource = [] {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        drawOkPicture().save(&buffer, "PNG");
        return u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64());
    }();
    return okSource;
}

void appendEscaped(QString& out, QChar c)
{
    switch (c.unicode()) {
    case u'&':
        out += u"&amp;"_s;
        break;
    case u'<':
        out += u"&lt;"_s;
        break;
    case u'>':
        out += u"&gt;"_s;
        break;
    case u'"':
        out += u"&quot;"_s;
        break;
    default:
        out += c;
    }
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Leading letters of an attribute value, lower case: `align="left/>` is cut off by its own tag end,
// and what remains is still a clear "left".
QString keyword(QStringView value)
{
    qsizetype n = 0;
    while (n < value.size() && isAsciiLetter(value[n]))
        ++n;
    return value.first(n).toString().toLower();
}

struct Attribute
{
    QString name;
    QStringView value;
};

// Reads `name=value` pairs; values may be quoted, unquoted or lack their closing quote.
QList<Attribute> parseAttributes(QStringView text)
{
    QList<Attribute> attributes;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && (text[i].isSpace() || text[i] == u'/'))
            ++i;
    };
    while (true) {
        skipBlanks();
        const qsizetype nameStart = i;
        while (i < text.size() && (isAsciiLetter(text[i]) || text[i] == u'-'))
            ++i;
        if (i == nameStart)
            break;
        Attribute attribute{text.sliced(nameStart, i - nameStart).toString().toLower(), {}};
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i < text.size() && text[i] == u'=') {
            ++i;
            while (i < text.size() && text[i].isSpace())
                ++i;
            if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
                const QChar quote = text[i++];
                const qsizetype valueStart = i;
                while (i < text.size() && text[i] != quote)
                    ++i;
                attribute.value = text.sliced(valueStart, i - valueStart);
                if (i < text.size())
                    ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < text.size() && !text[i].isSpace())
                    ++i;
                attribute.value = text.sliced(valueStart, i - valueStart);
                while (attribute.value.endsWith(u'/'))
                    attribute.value.chop(1);
            }
        }
        attributes.append(attribute);
    }
    return attributes;
}

QStringView attributeValue(const QList<Attribute>& attributes, QLatin1StringView name)
{
    for (const Attribute& a : attributes) {
        if (a.name == name)
            return a.value;
    }
    return {};
}

// Keeps the output well formed while the notice text opens and closes tags as it likes.
struct RichTextWriter
{
    QString out;
    bool isBold = false;
    bool inParagraph = false;

    void bold(bool on)
    {
        if (on == isBold)
            return;
        out += on ? u"<b>"_s : u"</b>"_s;
        isBold = on;
    }

    // Bold does not reach across a block boundary in well-formed HTML; close it and open it again.
    void block(const QString& tag)
    {
        const bool wasBold = isBold;
        bold(false);
        out += tag;
        bold(wasBold);
    }

    void lineBreak() { out += u"<br />"_s; }

    void rule() { block(u"<hr />"_s); }

    void picture(QStringView name, QStringView align)
    {
        const QString source = pictureSource(name.trimmed());
        if (source.isEmpty())
            return;
        const QString size = QString::number(pictureSize);
        out += u"<img src=\""_s + source + u"\" width=\""_s + size + u"\" height=\""_s + size + u'"';
        static const QStringList alignments{u"left"_s, u"right"_s, u"top"_s, u"middle"_s, u"bottom"_s};
        const QString how = keyword(align);
        if (alignments.contains(how))
            out += u" align=\""_s + how + u'"';
        out += u" />"_s;
    }

    void openParagraph(QStringView align)
    {
        static const QStringList alignments{u"left"_s, u"center"_s, u"right"_s, u"justify"_s};
        const QString how = keyword(align);
        QString tag = inParagraph ? u"</p>"_s : QString();
        tag += alignments.contains(how) ? u"<p align=\""_s + how + u"\">"_s : u"<p>"_s;
        block(tag);
        inParagraph = true;
    }

    void closeParagraph()
    {
        if (!inParagraph)
            return;
        block(u"</p>"_s);
        inParagraph = false;
    }

    void finish()
    {
        bold(false);
        closeParagraph();
    }
};

// Handles the text between '<' and '>' when it is one of the notice's tags.
bool translateTag(QStringView tag, RichTextWriter& writer)
{
    const QStringView inner = tag.trimmed();
    const bool closing = inner.startsWith(u'/');
    const QStringView body = closing ? inner.sliced(1) : inner;
    qsizetype nameLength = 0;
    while (nameLength < body.size() && isAsciiLetter(body[nameLength]))
        ++nameLength;
    const QString name = body.first(nameLength).toString().toLower();
    const QStringView rest = body.sliced(nameLength);
    const bool bare = rest.trimmed().isEmpty() || rest.trimmed() == u"/"_s;
    const bool withAttributes = !rest.isEmpty() && rest.front().isSpace();

    if (closing) {
        if (!bare)
            return false;
        if (name == u"b"_s) {
            writer.bold(false);
            return true;
        }
        if (name == u"p"_s) {
            writer.closeParagraph();
            return true;
        }
        return false;
    }
    if (name == u"b"_s && bare) {
        writer.bold(true);
        return true;
    }
    if (name == u"br"_s && bare) {
        writer.lineBreak();
        return true;
    }
    if (name == u"hr"_s && bare) {
        writer.rule();
        return true;
    }
    if (name == u"img"_s && withAttributes) {
        const QList<Attribute> attributes = parseAttributes(rest);
        writer.picture(attributeValue(attributes, "src"_L1), attributeValue(attributes, "align"_L1));
        return true;
    }
    if (name == u"p"_s && (bare || withAttributes)) {
        writer.openParagraph(bare ? QStringView() : attributeValue(parseAttributes(rest), "align"_L1));
        return true;
    }
    return false;
}

int displayMilliseconds(const QString& richText)
{
    // Longer texts stay longer, within the fixed bounds: about a reading speed of 60 characters a second.
    const qsizetype characters = QTextDocumentFragment::fromHtml(richText).toPlainText().size();
    const qsizetype wanted = NoticeBox::minimumDisplayMilliseconds + characters * 16;
    return int(
        std::clamp<qsizetype>(wanted, NoticeBox::minimumDisplayMilliseconds, NoticeBox::maximumDisplayMilliseconds));
}

} // namespace

NoticeBox::NoticeBox(QWidget* mainWindow) : m_mainWindow(mainWindow) {}

NoticeBox::~NoticeBox()
{
    for (const QPointer<QWidget>& notice : std::as_const(m_notices))
        delete notice.data();
}

QString NoticeBox::toRichText(const QString& markup)
{
    RichTextWriter writer;
    writer.out.reserve(markup.size() + markup.size() / 4 + 64);
    // Where the next '>' is, found once per stretch: a text full of '<' without any '>' stays linear.
    qsizetype nextClose = markup.indexOf(u'>');
    qsizetype i = 0;
    while (i < markup.size()) {
        const QChar c = markup[i];
        if (c == u'<' && nextClose != -1) {
            if (nextClose < i)
                nextClose = markup.indexOf(u'>', i);
            const qsizetype tagLength = nextClose - i - 1;
            if (nextClose != -1 && tagLength <= maximumTagLength &&
                translateTag(QStringView(markup).sliced(i + 1, tagLength), writer)) {
                i = nextClose + 1;
                continue;
            }
        }
        appendEscaped(writer.out, c);
        ++i;
    }
    writer.finish();
    return writer.out;
}

void NoticeBox::showNotice(const QString& title, const QString& pictureTag, const QString& body)
{
    try {
        // Windows exist on the GUI thread only; anywhere else a notice would bring the program down.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || QCoreApplication::closingDown() ||
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            qWarning("Notice not shown: no window can be opened here");
            return;
        }
        QString markup = pictureTag + title + u"<br /><hr /><br /><br />"_s + body + u"<br/>"_s;
        if (markup.size() > maximumMarkupLength) {
            markup.truncate(maximumMarkupLength);
            if (markup.back().isHighSurrogate())
                markup.chop(1);
            markup += QChar(0x2026);
        }
        const QString richText = toRichText(markup);
        QWidget* notice = createNotice(richText);
        place(notice);
        m_notices.append(notice);

        // X11 fades the whole window. Other platforms (Wayland) ignore a window's opacity and complain
        // on every frame, so there the notice fades its own pixels over its translucent background.
        QObject* fadeTarget = notice;
        QByteArray fadeProperty = QByteArrayLiteral("windowOpacity");
        if (QGuiApplication::platformName() != "xcb"_L1) {
            auto* effect = new QGraphicsOpacityEffect(notice);
            notice->setGraphicsEffect(effect);
            fadeTarget = effect;
            fadeProperty = QByteArrayLiteral("opacity");
        }
        auto* fadeIn = new QPropertyAnimation(fadeTarget, fadeProperty, notice);
        fadeIn->setDuration(fadeMilliseconds);
        fadeIn->setStartValue(0.0);
        fadeIn->setEndValue(noticeOpacity);
        auto* fadeOut = new QPropertyAnimation(fadeTarget, fadeProperty, notice);
        fadeOut->setDuration(fadeMilliseconds);
        fadeOut->setStartValue(noticeOpacity);
        fadeOut->setEndValue(0.0);
        // Everything after the fade-in hangs on the notice itself, so a notice finishes its life even
        // when this object is gone by then.
        const int displayTime = displayMilliseconds(richText);
        connect(fadeIn, &QAbstractAnimation::finished, fadeOut,
                [fadeOut, displayTime] { QTimer::singleShot(displayTime, fadeOut, [fadeOut] { fadeOut->start(); }); });
        connect(fadeOut, &QAbstractAnimation::finished, notice, [notice] {
            notice->hide();
            notice->deleteLater();
        });

        fadeTarget->setProperty(fadeProperty.constData(), 0.0);
        notice->show();
        fadeIn->start();

        // The caller goes on once the notice is fully there; the window stays alive meanwhile. The
        // fallback only guarantees the return should the animation never get to run; it is generous
        // so that a busy machine still sees the fade-in complete.
        QEventLoop loop;
        connect(fadeIn, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
        connect(notice, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer fallback;
        fallback.setSingleShot(true);
        connect(&fallback, &QTimer::timeout, &loop, &QEventLoop::quit);
        fallback.start(fadeInFallbackMilliseconds);
        loop.exec();
    } catch (const std::exception& e) {
        qWarning("Notice not shown: %s", e.what());
    }
}

QList<QWidget*> NoticeBox::visibleNotices() const
{
    QList<QWidget*> visible;
    for (const QPointer<QWidget>& notice : m_notices) {
        if (notice && notice->isVisible())
            visible.append(notice.data());
    }
    return visible;
}

QWidget* NoticeBox::createNotice(const QString& richText)
{
    m_notices.removeAll(nullptr);
    // A tool-tip window is never activated by the window system, on X11, Wayland and offscreen alike;
    // the attribute and hint say the same for platforms that look at those instead.
    auto* notice = new QWidget(m_mainWindow, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                                 Qt::NoDropShadowWindowHint);
    notice->setAttribute(Qt::WA_ShowWithoutActivating);
    // The window itself stays clear so the rounded corners show what lies behind; a translucent
    // window draws no styled background, hence the label inside carries the look.
    notice->setAttribute(Qt::WA_TranslucentBackground);
    notice->setFocusPolicy(Qt::NoFocus);

    auto* label = new QLabel(notice);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setOpenExternalLinks(false);
    QFont font = label->font();
    font.setFamilies({u"Tahoma"_s, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    label->setFont(font);
    label->setStyleSheet(u"QLabel { color: palette(window-text); padding: 6px; border: 1px solid #808080;"
                         " border-radius: 5px; background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
                         " stop: 0 #FFFFFF, stop: 1 #C0C0C0); }"_s);
    label->setText(richText);

    // The text's own width, kept within bounds: a short text still leaves room beside a floating
    // picture, a long one wraps.
    label->ensurePolished();
    const int width = std::clamp(label->sizeHint().width(), minimumNoticeWidth, maximumNoticeWidth);
    label->setWordWrap(true);
    const QSize size(width, std::min(label->heightForWidth(width), maximumNoticeHeight));
    label->setGeometry(QRect(QPoint(0, 0), size));
    notice->setFixedSize(size);
    return notice;
}

void NoticeBox::place(QWidget* notice) const
{
    QRect area;
    if (m_mainWindow)
        area = QRect(m_mainWindow->mapToGlobal(QPoint(0, 0)), m_mainWindow->size());
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    area.setHeight(std::max(0, area.height() - 20));

    const QSize size = notice->size();
    QPoint position(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
    const QList<QWidget*> earlier = visibleNotices();
    if (!earlier.isEmpty()) {
        const QWidget* last = earlier.constLast();
        position.setY(last->y() + last->height() + 1);
    }
    notice->move(position);
}
