#include "ui/theme.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleHints>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <memory>

namespace kanvio::ui::theme {

const Colors& colors_of(Scheme scheme) {
    // The light look is the program's first one, its text colours darkened where they read
    // below 4.5:1. The dark one keeps its hues, lighter on dark slate.
    static const Colors LIGHT{
        .accent{0x00, 0x79, 0x6B},
        .accent_dark{0x00, 0x69, 0x5C},
        .accent_pin{0xBF, 0x36, 0x0C},
        .bg{0xF5, 0xF7, 0xF9},
        .card{0xFF, 0xFF, 0xFF},
        .card_hover{0xF0, 0xF4, 0xF8},
        .border{0xE0, 0xE4, 0xE8},
        .text_pri{0x26, 0x32, 0x38},
        .text_sec{0x54, 0x6E, 0x7A},
        .text_mut{0x58, 0x72, 0x80},
        .input_face{0xFD, 0xFD, 0xFD},
        .input_border{0xCF, 0xD8, 0xDC},
        .on_accent{0xFF, 0xFF, 0xFF},
        .pin_hover{0xA3, 0x2E, 0x0A},
        .gray{0x58, 0x72, 0x80},
        .banner_face{0xE3, 0xF2, 0xFD},
        .banner_text{0x15, 0x65, 0xC0},
        .warning_text{0xC6, 0x28, 0x28},
        .danger_face{0xFF, 0xEB, 0xEE},
        .danger_text{0xC6, 0x28, 0x28},
        .danger_border{0xFF, 0xCD, 0xD2},
        .combo_face{0x1F, 0x6A, 0xA5},
        .combo_text{0xFF, 0xFF, 0xFF},
        .tag_type{0x25, 0x63, 0xEB},
        .tag_status{0x15, 0x80, 0x3D},
    };
    static const Colors DARK{
        .accent{0x4D, 0xB6, 0xAC},
        .accent_dark{0x80, 0xCB, 0xC4},
        .accent_pin{0xFF, 0x8A, 0x50},
        .bg{0x15, 0x19, 0x1C},
        .card{0x1F, 0x24, 0x28},
        .card_hover{0x28, 0x30, 0x36},
        .border{0x35, 0x3C, 0x42},
        .text_pri{0xE6, 0xEB, 0xEE},
        .text_sec{0xA7, 0xB6, 0xBE},
        .text_mut{0x94, 0xA5, 0xAE},
        .input_face{0x18, 0x1C, 0x20},
        .input_border{0x4A, 0x54, 0x5B},
        .on_accent{0x0B, 0x1F, 0x1D},
        .pin_hover{0xFF, 0xAB, 0x91},
        .gray{0x94, 0xA5, 0xAE},
        .banner_face{0x0D, 0x2A, 0x45},
        .banner_text{0x90, 0xCA, 0xF9},
        .warning_text{0xFF, 0x8A, 0x80},
        .danger_face{0x3B, 0x1E, 0x22},
        .danger_text{0xFF, 0x8A, 0x80},
        .danger_border{0x6D, 0x2F, 0x36},
        .combo_face{0x1F, 0x4E, 0x74},
        .combo_text{0xE6, 0xEB, 0xEE},
        .tag_type{0x93, 0xB4, 0xFD},
        .tag_status{0x86, 0xEF, 0xAC},
    };
    return scheme == Scheme::Dark ? DARK : LIGHT;
}

namespace {

Scheme g_scheme = Scheme::Light;

#ifdef _WIN32
const char* const FAMILIES[] = {"Yu Gothic UI", "Meiryo UI", "Meiryo"};
#else
const char* const FAMILIES[] = {"Noto Sans CJK JP", "Noto Sans JP", "IPAexGothic",
                                "IPAPGothic",       "VL PGothic",   "TakaoPGothic"};
#endif

#ifdef _WIN32
const char* const EMOJI_FAMILIES[] = {"Segoe UI Emoji"};
const char* const SYMBOL_FAMILIES[] = {"Segoe UI Symbol"};
#else
const char* const EMOJI_FAMILIES[] = {"Noto Color Emoji", "Twemoji", "Emoji One", "Symbola"};
const char* const SYMBOL_FAMILIES[] = {"DejaVu Sans", "Symbola"};
#endif

// Whether the system has `family`. QFontDatabase::hasFamily asks fontconfig to resolve the
// name as an alias first, a million instructions a call; the names here are families' own.
bool installed(const QString& family) {
    static const QStringList all = QFontDatabase::families();
    return all.contains(family, Qt::CaseInsensitive);
}

// The first of `families` that the system has; empty when none.
template <std::size_t N> QString first_present(const char* const (&families)[N]) {
    for (const char* family : families)
        if (installed(QString::fromLatin1(family))) return QString::fromLatin1(family);
    return {};
}

enum class PieceKind { Text, Emoji, Symbol };

PieceKind kind_of(char32_t c, PieceKind before) {
    if (c == 0xFE0F || c == 0x200D) return before; // a variation selector or joiner stays with its emoji
    if (c >= 0x1F000) return PieceKind::Emoji;
    if ((c >= 0x2190 && c <= 0x21FF) || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2600 && c <= 0x27BF))
        return PieceKind::Symbol;
    return PieceKind::Text;
}

// The system's colour emoji family; empty when it has none.
const QString& emoji_family() {
    static const QString family = first_present(EMOJI_FAMILIES);
    return family;
}

QFont piece_font(PieceKind kind, const QFont& font) {
    const QString& emoji = emoji_family();
    static const QString symbols = first_present(SYMBOL_FAMILIES);
    const QString* family = kind == PieceKind::Emoji    ? &emoji
                            : kind == PieceKind::Symbol ? &symbols
                                                        : nullptr;
    if (family == nullptr || family->isEmpty()) return font;
    QFont f = font;
    f.setFamily(*family);
    return f;
}

// Colour emoji are drawn from one large image per emoji, scaled down for each size. Qt
// decodes an emoji font's PNG image whenever it measures or draws the emoji at a size, or in
// a pen, it has not met yet: nine times for the pins of the first screen.
constexpr int EMOJI_IMAGE_PX = 109; // the size Noto Color Emoji's images are made for

struct EmojiImage {
    QImage image; // at EMOJI_IMAGE_PX, as wide as the emoji's advance
    qreal advance = 0;
    qreal ascent = 0;
    qreal descent = 0;
    bool coloured = false; // false: a monochrome font's glyph, drawn in the pen
};

// The image of `text` in the colour emoji `family` at EMOJI_IMAGE_PX. Only QImage and fonts:
// it runs on any thread.
EmojiImage render_emoji(const QString& text, const QString& family) {
    QFont f(family);
    f.setPixelSize(EMOJI_IMAGE_PX);
    const QFontMetricsF fm(f);
    EmojiImage e;
    e.advance = fm.horizontalAdvance(text);
    e.ascent = fm.ascent();
    e.descent = fm.descent();
    e.image = QImage(
        QSize(static_cast<int>(std::ceil(e.advance)), static_cast<int>(std::ceil(e.ascent + e.descent))),
        QImage::Format_ARGB32_Premultiplied);
    e.image.fill(Qt::transparent);
    QPainter p(&e.image);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QPointF(0, e.ascent), text);
    p.end();
    for (int y = 0; y < e.image.height() && !e.coloured; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(e.image.constScanLine(y));
        for (int x = 0; x < e.image.width() && !e.coloured; ++x)
            e.coloured = qRed(line[x]) != qGreen(line[x]) || qGreen(line[x]) != qBlue(line[x]);
    }
    return e;
}

// Held by an object of the application, so that its pixmaps go with it.
class EmojiImages : public QObject {
public:
    using QObject::QObject;
    ~EmojiImages() override { wait_for_threads(); }

    static EmojiImages& instance() {
        if (!g_images) {
            g_images = new EmojiImages(QCoreApplication::instance());
            // Children go with the application's last destructor, after the fonts have gone.
            qAddPostRoutine([] {
                if (g_images) g_images->wait_for_threads();
            });
        }
        return *g_images;
    }

    // Starts drawing the image on a thread of its own, to be taken by image().
    void prepare(const QString& text, const QString& family) {
        const QString key = family + QLatin1Char('|') + text;
        if (_images.contains(key) || _pending.count(key) != 0) return;
        std::packaged_task<EmojiImage()> task([text, family] { return render_emoji(text, family); });
        Pending pending{task.get_future(), nullptr};
        pending.thread.reset(QThread::create(std::move(task)));
        pending.thread->setObjectName(QStringLiteral("KanvioEmoji"));
        pending.thread->start(QThread::LowPriority);
        _pending.emplace(key, std::move(pending));
    }

    const EmojiImage& image(const QString& text, const QString& family) {
        const QString key = family + QLatin1Char('|') + text;
        if (const auto found = _images.constFind(key); found != _images.cend()) return *found;
        if (const auto pending = _pending.find(key); pending != _pending.end()) {
            EmojiImage e = pending->second.result.get();
            pending->second.thread->wait();
            _pending.erase(pending);
            return *_images.insert(key, std::move(e));
        }
        return *_images.insert(key, render_emoji(text, family));
    }

    // The emoji's image at `size` device pixels, in `pen` when it has no colour of its own.
    QPixmap scaled(const QString& text, const QString& family, QSize size, const QColor& pen) {
        const EmojiImage& e = image(text, family);
        const QString k = QStringLiteral("%1|%2|%3x%4|%5")
                              .arg(family, text)
                              .arg(size.width())
                              .arg(size.height())
                              .arg(e.coloured ? QString() : pen.name(QColor::HexArgb));
        if (const auto found = _scaled.constFind(k); found != _scaled.cend()) return *found;
        QImage small = e.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!e.coloured) {
            QPainter p(&small);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(small.rect(), pen);
        }
        if (_scaled.size() >= 32) _scaled.clear(); // a few sizes and pens; more only as the scale changes
        return *_scaled.insert(k, QPixmap::fromImage(std::move(small)));
    }

private:
    QHash<QString, EmojiImage> _images;
    // A thread still drawing when the application ends is let finish while its fonts exist.
    void wait_for_threads() {
        for (auto& [key, pending] : _pending)
            pending.thread->wait();
    }

    static inline QPointer<EmojiImages> g_images;
    struct Pending {
        std::future<EmojiImage> result;
        std::unique_ptr<QThread> thread;
    };
    std::map<QString, Pending> _pending; // images drawing on threads of their own
    QHash<QString, QPixmap> _scaled;
};

QString pick_family() {
    // Reading the system's font list costs nothing extra: Qt reads it before the first text anyway.
    for (const QString& family : font_candidates())
        if (installed(family)) return family;
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    return japanese.isEmpty() ? font_candidates().front() : japanese.front();
}

} // namespace

const QStringList& font_candidates() {
    static const QStringList list = [] {
        QStringList l;
        for (const char* family : FAMILIES)
            l << QString::fromLatin1(family);
        return l;
    }();
    return list;
}

const QString& FONT() {
    static const QString family = pick_family();
    return family;
}

QFont F(int size, QFont::Weight weight) {
    QFont f;
    f.setFamily(FONT());
    f.setPixelSize(size); // sizes are pixels at base scaling; Qt scales them on high-DPI screens
    f.setWeight(weight);
    return f;
}

MixedLine::MixedLine(const QString& text, const QFont& font) {
    PieceKind kind = PieceKind::Text;
    QString run;
    const auto close_run = [&] {
        if (run.isEmpty()) return;
        Piece piece{run, piece_font(kind, font), 0, 0, 0, false};
        const int px = font.pixelSize();
        if (kind == PieceKind::Emoji && px > 0 && piece.font.family() != font.family()) {
            const EmojiImage& e = EmojiImages::instance().image(run, piece.font.family());
            const qreal scale = qreal(px) / EMOJI_IMAGE_PX;
            piece.width = e.advance * scale;
            piece.ascent = e.ascent * scale;
            piece.descent = e.descent * scale;
            piece.image = true;
        } else {
            const QFontMetricsF fm(piece.font);
            piece.width = fm.horizontalAdvance(run);
            piece.ascent = fm.ascent();
            piece.descent = fm.descent();
        }
        _width += piece.width;
        _ascent = std::max(_ascent, piece.ascent);
        _descent = std::max(_descent, piece.descent);
        _pieces.push_back(std::move(piece));
        run.clear();
    };
    for (const char32_t c : text.toUcs4()) {
        const PieceKind k = kind_of(c, kind);
        if (k != kind) close_run();
        kind = k;
        run += QString::fromUcs4(&c, 1);
    }
    close_run();
    if (_pieces.empty()) {
        const QFontMetricsF fm(font);
        _ascent = fm.ascent();
        _descent = fm.descent();
    }
}

void MixedLine::draw(QPainter& p, const QRectF& r) const {
    qreal x = r.left() + (r.width() - _width) / 2;
    const qreal baseline = r.top() + (r.height() - (_ascent + _descent)) / 2 + _ascent;
    for (const Piece& piece : _pieces) {
        if (piece.image) {
            const QRectF target(x, baseline - piece.ascent, piece.width, piece.ascent + piece.descent);
            const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
            const QSize size = (target.size() * ratio).toSize().expandedTo(QSize(1, 1));
            const QPixmap pixmap =
                EmojiImages::instance().scaled(piece.text, piece.font.family(), size, p.pen().color());
            p.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        } else {
            p.setFont(piece.font);
            p.drawText(QPointF(x, baseline), piece.text);
        }
        x += piece.width;
    }
}

const QIcon& program_icon() {
    // Held by an object of the application, so that its pixmaps go with the application and
    // a later application reads the file again.
    struct Holder : QObject {
        using QObject::QObject;
        QIcon icon;
    };
    static QPointer<Holder> holder;
    if (!holder) {
        holder = new Holder(QCoreApplication::instance());
        QImageReader reader(QStringLiteral(":/icon128.ico"));
        for (int k = 0, n = std::max(reader.imageCount(), 1); k < n; ++k) {
            if (k > 0 && !reader.jumpToImage(k)) break;
            const QSize size = reader.size();
            if (size.isValid() && std::max(size.width(), size.height()) > 128) continue;
            const QImage image = reader.read();
            if (!image.isNull()) holder->icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return holder->icon;
}

Scheme system_scheme(const QPalette& platform_palette) {
    const QByteArray forced = qgetenv("KANVIO_COLOR_SCHEME");
    if (forced == "dark") return Scheme::Dark;
    if (forced == "light") return Scheme::Light;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return Scheme::Dark;
    case Qt::ColorScheme::Light:
        return Scheme::Light;
    default:
        break;
    }
#endif
    // Qt 6.4 reports no scheme; a platform theme that follows a dark desktop gives a dark
    // window colour.
    return platform_palette.color(QPalette::Window).lightness() < 128 ? Scheme::Dark : Scheme::Light;
}

void set_scheme(Scheme scheme) {
    g_scheme = scheme;
    detail::current = colors_of(scheme);
}

Scheme scheme() {
    return g_scheme;
}

std::vector<TextPair> text_pairs(Scheme scheme) {
    const Colors& c = colors_of(scheme);
    std::vector<TextPair> pairs;
    const std::pair<const char*, QColor> faces[] = {
        {"BG", c.bg}, {"CARD", c.card}, {"CARD_HOVER", c.card_hover}, {"INPUT_FACE", c.input_face}};
    const std::pair<const char*, QColor> texts[] = {
        {"TEXT_PRI", c.text_pri},      {"TEXT_SEC", c.text_sec},
        {"TEXT_MUT", c.text_mut},      {"GRAY", c.gray},
        {"ACCENT", c.accent},          {"ACCENT_DARK", c.accent_dark},
        {"ACCENT_PIN", c.accent_pin},  {"WARNING_TEXT", c.warning_text},
        {"DANGER_TEXT", c.danger_text}};
    for (const auto& [tn, t] : texts)
        for (const auto& [fn, f] : faces)
            pairs.push_back({tn, t, fn, f});
    for (const auto& [fn, f] : {std::pair{"ACCENT", c.accent}, std::pair{"ACCENT_DARK", c.accent_dark},
                                std::pair{"ACCENT_PIN", c.accent_pin}, std::pair{"PIN_HOVER", c.pin_hover},
                                std::pair{"TEXT_MUT", c.text_mut}, std::pair{"TEXT_SEC", c.text_sec}})
        pairs.push_back({"ON_ACCENT", c.on_accent, fn, f});
    // A card's tags: their text in their colour, on the card and on its hover.
    for (const auto& [tn, t] : {std::pair{"TAG_TYPE", c.tag_type}, std::pair{"TAG_STATUS", c.tag_status}})
        for (const auto& [fn, f] : {std::pair{"CARD", c.card}, std::pair{"CARD_HOVER", c.card_hover}})
            pairs.push_back({tn, t, fn, f});
    pairs.push_back({"BANNER_TEXT", c.banner_text, "BANNER_FACE", c.banner_face});
    pairs.push_back({"DANGER_TEXT", c.danger_text, "DANGER_FACE", c.danger_face});
    pairs.push_back({"COMBO_TEXT", c.combo_text, "COMBO_FACE", c.combo_face});
    pairs.push_back({"TEXT_PRI", c.text_pri, "DANGER_FACE", c.danger_face});
    return pairs;
}

void apply(QApplication& app) {
    // The platform's palette, before ours replaces it, tells a dark desktop.
    set_scheme(system_scheme(QGuiApplication::palette()));
    // Fusion draws the same on every desktop and follows the palette below, in the scheme
    // the desktop asks for, whatever the desktop's own widget theme.
    app.setStyle(QStyleFactory::create("Fusion"));
    QPalette p;
    p.setColor(QPalette::Window, BG);
    p.setColor(QPalette::WindowText, TEXT_PRI);
    p.setColor(QPalette::Base, INPUT_FACE);
    p.setColor(QPalette::AlternateBase, CARD_HOVER);
    p.setColor(QPalette::Text, TEXT_PRI);
    p.setColor(QPalette::PlaceholderText, TEXT_MUT);
    p.setColor(QPalette::Button, CARD);
    p.setColor(QPalette::ButtonText, TEXT_PRI);
    p.setColor(QPalette::Highlight, COMBO_FACE); // the blue base theme's
    p.setColor(QPalette::HighlightedText, COMBO_TEXT);
    p.setColor(QPalette::ToolTipBase, CARD);
    p.setColor(QPalette::ToolTipText, TEXT_PRI);
    p.setColor(QPalette::Link, ACCENT);
    p.setColor(QPalette::Disabled, QPalette::WindowText, TEXT_MUT);
    p.setColor(QPalette::Disabled, QPalette::Text, TEXT_MUT);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, TEXT_MUT);
    app.setPalette(p);
    app.setFont(F(12));
    // The pin's colour emoji is the costliest text of the first screen (the emoji font's face
    // and its PNG image): it is drawn on a thread of its own while the window is built.
    if (!emoji_family().isEmpty()) EmojiImages::instance().prepare(QString::fromUtf8("📌"), emoji_family());
}

} // namespace kanvio::ui::theme
