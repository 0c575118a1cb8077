/*
 * Turns a Markdown string into a column of widgets, all of it in the constructor. The text is
 * split into chunks, each chunk into blocks, and each block becomes one widget in the layout.
 * Quotes and the bodies of disclosures are views of this same class, built with the same
 * directory, prose mode and code font, so nesting is plain recursion. Parse results come from
 * caches shared by the whole process, while the widgets belong to one view. Link clicks travel the
 * other way, through each enclosing view's signal up to the host.
 */
#include "CorvantaUI/RichText/MarkdownText.h"

#include "CorvantaUI/Controls/OutsideText.h"
#include "CorvantaUI/Highlighting/HighlightedLine.h"
#include "CorvantaUI/RichText/CodeBlockLabel.h"
#include "CorvantaUI/RichText/MarkdownHTML.h"
#include "CorvantaUI/RichText/MarkdownImage.h"
#include "CorvantaUI/RichText/ProseText.h"
#include "CorvantaUI/RichText/WrappedTextLabel.h"
#include "CorvantaUI/Styles/InterfaceFonts.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

using Block = MarkdownText::ProseBlock;

// Text from pull requests and agents is untrusted: every label says explicitly which format it holds.
QLabel* richLabel(const QString& richText, bool selectable, bool code = false) {
    auto* label = code ? new CodeBlockLabel : new WrappedTextLabel;
    label->setTextFormat(Qt::RichText);
    label->setText(richText);
    label->setWordWrap(true);
    label->setOpenExternalLinks(false);
    // Links are reported through linkActivated, which forwardLinks connects. A label that is not
    // selectable still takes mouse clicks on its links.
    label->setTextInteractionFlags(selectable ? Qt::TextBrowserInteraction : Qt::LinksAccessibleByMouse);
    // The view's layout aligns its blocks left, which gives a block its preferred width: a wrapped
    // text's preferred width is a guess far narrower than the view, and its height was then measured for
    // the full width, cutting off its later lines. Taking the width offered wraps it at the view's edge.
    auto policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    label->setSizePolicy(policy);
    return label;
}

QLabel* secondaryLabel(const QString& richText) {
    auto* label = richLabel(richText, false);
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// A click on a disclosure's title opens or closes it, as a click on its arrow does.
class ClickToggles : public QObject {
public:
    ClickToggles(QAbstractButton* button, QObject* parent) : QObject(parent), button_(button) {}

    // Toggling emits the button's toggled signal, so the same handler runs as for a click on the
    // arrow. Returning false lets the label handle the release as well, so a link in the title
    // still works.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease)
            button_->toggle();
        return false;
    }

private:
    QAbstractButton* button_;
};

QFont withWeight(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

// Rich text gets the colour as #rrggbb. Alpha is dropped: a half-transparent red gives #ff0000
// too.
QString colourName(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

} // namespace

std::optional<QFont> MarkdownText::codeFontOf(const UserDefaults* settings) {
    return settings ? std::optional(CodeStyle(*settings).font()) : std::nullopt;
}

// A text that fails to parse becomes one untitled chunk holding the source as it is. The catch
// sits inside the producer, so this fallback is cached like any result and the failing parse is
// not repeated while the entry lasts.
std::vector<MarkdownText::Chunk> MarkdownText::chunks(const std::string& text) {
    return chunkCache().value(text, [&]() -> std::vector<Chunk> {
        try {
            return MarkdownHTML(text).chunks();
        } catch (const std::exception&) {
            return {{text, std::nullopt}};
        }
    });
}

// The chunk's HTML is parsed and rendered back to text, and that result is cut into blocks. If a
// step throws, the blocks come from the raw chunk text and are cached the same way.
std::vector<MarkdownText::ProseBlock> MarkdownText::blocks(const std::string& chunkText) {
    return blockCache().value(chunkText, [&] {
        try {
            MarkdownHTML html(chunkText);
            return proseBlocks(html.code.restore(MarkdownHTML::render(html.bodyNodes())));
        } catch (const std::exception&) {
            return proseBlocks(chunkText);
        }
    });
}

// The order of the tests decides: a web address, then an absolute path, then a path below the
// directory. With directory /docs, img/a.png gives the file /docs/img/a.png; without one it gives
// nothing. An absolute path gives a file address even without a directory, so imageView has to
// turn that case down itself.
std::optional<QUrl> MarkdownText::imageURL(std::string_view source,
                                           const std::optional<std::string>& directory) {
    auto text = QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size()));
    if (source.starts_with("http://") || source.starts_with("https://")) {
        QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        return url;
    }
    if (source.starts_with("/"))
        return QUrl::fromLocalFile(text);
    if (directory)
        return QUrl::fromLocalFile(QString::fromStdString(*directory) + "/" + text);
    return std::nullopt;
}

MarkdownText::MarkdownText(std::string text, std::optional<std::string> directory, QWidget* parent,
                           Prose prose, std::optional<QFont> codeFont)
    : QWidget(parent), text_(std::move(text)), directory_(std::move(directory)), prose_(prose),
      codeFont_(std::move(codeFont)) {
    // The layout is installed on this view first, so each widget added to it becomes the view's
    // child at once and can be created without a parent.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Aligned to the top, a layout is no taller than its size hint, and a light text's hint is a guess
    // until it is laid out at its width: there a closing stretch keeps the blocks at the top instead.
    layout->setAlignment(prose_ == Prose::light ? Qt::AlignLeft : Qt::AlignTop | Qt::AlignLeft);
    for (auto& chunk : chunks(text_)) {
        if (!chunk.detailsSummary) {
            addBlocks(chunk.text, layout);
            continue;
        }
        auto* header = new QWidget;
        auto* headerLayout = new QHBoxLayout(header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        auto* arrow = new QToolButton;
        arrow->setArrowType(Qt::RightArrow);
        arrow->setCheckable(true);
        arrow->setAutoRaise(true);
        auto* title = richLabel(inlineText(*chunk.detailsSummary), false);
        title->setFont(withWeight(title->font(), QFont::Medium));
        headerLayout->addWidget(arrow);
        headerLayout->addWidget(title, 1);
        // The body is built now, nested views included, though it stays closed. Hiding it
        // explicitly keeps it hidden when its parent is shown.
        auto* content = new MarkdownText(chunk.text, directory_, nullptr, prose_, codeFont_);
        content->setVisible(false);
        connect(arrow, &QToolButton::toggled, content, [arrow, content](bool open) {
            arrow->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            content->setVisible(open);
        });
        layout->addWidget(header);
        layout->addWidget(content);
        // The title toggles the disclosure as the arrow does.
        title->setCursor(Qt::PointingHandCursor);
        title->installEventFilter(new ClickToggles(arrow, title));
    }
    if (prose_ == Prose::light)
        layout->addStretch(1);
    // Has to come after the loop: it searches the finished widget tree, and a label added later
    // would not be connected.
    forwardLinks();
}

QSize MarkdownText::sizeHint() const {
    // A layout's size hint lays its wrapped text out at the width the hint guesses; the height a view
    // gets comes from its height for the width it is given, so that measure is wasted for long prose.
    if (prose_ == Prose::light && layout())
        return layout()->sizeHint();
    return QWidget::sizeHint();
}

// findChildren searches the whole tree, so it also finds what nested views hold. ownedHere climbs
// to the nearest enclosing MarkdownText and accepts an object only if that is this view. A link in
// a quote inside a disclosure thus goes from the quote's view to the body's view to this one, and
// the host hears of it once; connecting nested labels here as well would report it again at each
// level.
void MarkdownText::forwardLinks() {
    auto ownedHere = [this](QObject* object) {
        for (auto* parent = object->parent(); parent; parent = parent->parent())
            if (auto* view = qobject_cast<MarkdownText*>(parent))
                return view == this;
        return false;
    };
    for (auto* label : findChildren<QLabel*>())
        if (ownedHere(label))
            connect(label, &QLabel::linkActivated, this,
                    [this](const QString& link) { emit linkActivated(QUrl(link)); });
    for (auto* prose : findChildren<ProseText*>())
        if (ownedHere(prose))
            connect(prose, &ProseText::linkActivated, this,
                    [this](const QString& link) { emit linkActivated(QUrl(link)); });
    for (auto* nested : findChildren<MarkdownText*>())
        if (ownedHere(nested))
            connect(nested, &MarkdownText::linkActivated, this, &MarkdownText::linkActivated);
}

void MarkdownText::addBlocks(const std::string& chunkText, QVBoxLayout* layout) {
    for (auto& block : blocks(chunkText)) {
        switch (block.kind) {
        // A block carries no heading level, so each heading gets the same weight.
        case Block::Kind::heading: {
            auto* label = proseView(inlineText(block.text));
            label->setFont(withWeight(label->font(), QFont::DemiBold));
            layout->addWidget(label);
            break;
        }
        case Block::Kind::quote: {
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setAlignment(Qt::AlignTop);
            auto* bar = new QFrame;
            bar->setFixedWidth(3);
            bar->setAutoFillBackground(true);
            auto palette = bar->palette();
            palette.setColor(QPalette::Window, palette.color(QPalette::Mid));
            bar->setPalette(palette);
            rowLayout->addWidget(bar);
            // The quote's text is Markdown again, so a view of its own parses it, and a quote
            // within it gets a further bar.
            rowLayout->addWidget(new MarkdownText(block.text, directory_, nullptr, prose_, codeFont_), 1);
            layout->addWidget(row);
            break;
        }
        case Block::Kind::code:
            layout->addWidget(codeView(block.text, block.language));
            break;
        case Block::Kind::table:
            layout->addWidget(tableView(block.header, block.rows));
            break;
        case Block::Kind::image:
            layout->addWidget(imageView(block.source, block.alt));
            break;
        case Block::Kind::text:
            layout->addWidget(proseView(inlineText(block.text)));
            break;
        case Block::Kind::rule: {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            layout->addWidget(line);
            break;
        }
        }
    }
}

QWidget* MarkdownText::proseView(const QString& richText) {
    if (prose_ == Prose::labels)
        return richLabel(richText, true);
    auto* text = new ProseText(richText, Qt::RichText);
    text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // As a label's: the full width offered, so the text wraps at the view's edge.
    auto policy = text->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    text->setSizePolicy(policy);
    return text;
}

// Each source line becomes a div of its own, highlighted by itself. For the letter a, two newlines
// and the letter b, the lines start at 0, 2 and 3, giving a, a blank line and b. A final newline
// adds a blank last line, and empty code gives one blank line.
QWidget* MarkdownText::codeView(const std::string& code, std::optional<SyntaxLanguage> language) {
    QString html;
    std::size_t start = 0;
    while (true) {
        auto end = code.find('\n', start);
        auto line = code.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty line keeps its height as a single space.
        auto styled = HighlightedLine::text(line.empty() ? " " : line, language);
        QString lineHtml;
        for (auto& run : styled.runs) {
            // The label reads the whole string as rich text, so code is escaped before it joins
            // the markup: a bare less-than sign could start a tag.
            auto text = OutsideText::escaped(run.text);
            // Only a run's foreground colour is carried over; a run without one takes the label's
            // text colour.
            if (run.format.hasProperty(QTextFormat::ForegroundBrush))
                lineHtml += "<span style=\"color:" + colourName(run.format.foreground().color()) + "\">" +
                            text + "</span>";
            else
                lineHtml += text;
        }
        // pre-wrap keeps indentation and runs of spaces, which rich text would collapse, and still
        // breaks long lines.
        html += "<div style=\"white-space: pre-wrap\">" + lineHtml + "</div>";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    auto* label = richLabel(html, true, true);
    label->setFont(codeFont_.value_or(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QWidget* MarkdownText::tableView(const std::vector<std::string>& header,
                                 const std::vector<std::vector<std::string>>& rows) {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(4);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    int row = 0;
    // The widest row sets the column count: a header of two cells over a row of three gives three,
    // and the divider spans them all. Shorter rows leave their last cells empty.
    int columns = static_cast<int>(header.size());
    for (auto& cells : rows)
        columns = std::max(columns, static_cast<int>(cells.size()));
    if (!header.empty()) {
        for (std::size_t column = 0; column < header.size(); ++column) {
            auto* label = richLabel(inlineText(header[column]), false);
            label->setWordWrap(false);
            label->setFont(withWeight(label->font(), QFont::DemiBold));
            layout->addWidget(label, row, static_cast<int>(column));
        }
        ++row;
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        layout->addWidget(divider, row++, 0, 1, std::max(columns, 1));
    }
    for (auto& cells : rows) {
        for (std::size_t column = 0; column < cells.size(); ++column) {
            auto* label = richLabel(inlineText(cells[column]), true);
            // Without wrapping, a column is as wide as its longest cell, and the grid may grow
            // wider than the view.
            label->setWordWrap(false);
            layout->addWidget(label, row, static_cast<int>(column));
        }
        ++row;
    }
    // The grid is handed over only once it is filled: as it is not resizable, the scroll area
    // gives it the size it hints at that moment, however narrow the view is.
    auto* scroll = new QScrollArea;
    scroll->setWidget(grid);
    scroll->setWidgetResizable(false);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(grid->sizeHint().height());
    return scroll;
}

// The alt text shows alone when the image is refused, and otherwise goes to MarkdownImage with the
// address. Without a directory, /a/b.png yields a file address and img/b.png none at all, and both
// end as the label; a web address goes on.
QWidget* MarkdownText::imageView(const std::string& source, const std::string& alt) {
    auto* label = secondaryLabel(inlineText(alt));
    label->setAccessibleName(QString::fromStdString(alt));
    auto url = imageURL(source, directory_);
    // Without a directory the text is not a file of the user's (a pull request, a comment, an agent's
    // words): it reads no file at all.
    if (!url || (url->isLocalFile() && !directory_))
        return label;
    return new MarkdownImage(label, *url);
}

} // namespace corvanta
