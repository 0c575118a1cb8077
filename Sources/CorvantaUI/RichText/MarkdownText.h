#pragma once

// The Markdown view: Markdown (with HTML) shown as a vertical run of simple widgets: disclosures for
// HTML details, headings, quotes, highlighted code blocks, tables, images, rules and inline-formatted
// prose. The parse steps are static members; their results are cached per source text for the life of
// the process.

#include "CorvantaDomain/Text/SyntaxLanguage.h"
#include "CorvantaUI/RichText/ParseCache.h"

#include <QFont>
#include <QUrl>
#include <QWidget>
#include <cmark-gfm.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace corvanta {

class UserDefaults;

class MarkdownText : public QWidget {
    Q_OBJECT

public:
    // A piece of the text between top-level HTML details elements, or the body of one (titled by its
    // summary).
    struct Chunk {
        std::string text;
        std::optional<std::string> detailsSummary;

        bool operator==(const Chunk&) const = default;
    };

    // One display block of a chunk.
    struct ProseBlock {
        enum class Kind { heading, quote, code, table, image, text, rule };
        Kind kind = Kind::text;
        std::string text;                       // heading, quote, code and text
        std::optional<SyntaxLanguage> language; // code
        std::vector<std::string> header;        // table: cells as inline Markdown
        std::vector<std::vector<std::string>> rows;
        std::string source; // image
        std::string alt;

        static ProseBlock make(Kind kind, std::string text = {}) {
            ProseBlock block;
            block.kind = kind;
            block.text = std::move(text);
            return block;
        }
        static ProseBlock heading(std::string text) { return make(Kind::heading, std::move(text)); }
        static ProseBlock quote(std::string text) { return make(Kind::quote, std::move(text)); }
        static ProseBlock code(std::string text, std::optional<SyntaxLanguage> language) {
            auto block = make(Kind::code, std::move(text));
            block.language = language;
            return block;
        }
        static ProseBlock table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows) {
            auto block = make(Kind::table);
            block.header = std::move(header);
            block.rows = std::move(rows);
            return block;
        }
        static ProseBlock image(std::string source, std::string alt) {
            auto block = make(Kind::image);
            block.source = std::move(source);
            block.alt = std::move(alt);
            return block;
        }
        static ProseBlock prose(std::string text) { return make(Kind::text, std::move(text)); }
        static ProseBlock rule() { return make(Kind::rule); }

        bool operator==(const ProseBlock&) const = default;
    };

    struct FrontMatter {
        std::vector<std::pair<std::string, std::string>> fields;
        std::string body;

        bool operator==(const FrontMatter&) const = default;
    };

    // How headings and paragraphs are drawn: as Qt labels, or as `ProseText`, which lays a long text out
    // once per width instead of many times, for views that open on a lot of prose at once.
    enum class Prose { labels, light };

    // `directory` resolves relative image sources, for a file of the user's; without one the text is
    // someone else's, and no image of it is read from a file, relative or absolute. `codeFont` sets the
    // code blocks, the user's code font where the caller has the settings; none gives the system's
    // fixed-width font.
    explicit MarkdownText(std::string text, std::optional<std::string> directory = std::nullopt,
                          QWidget* parent = nullptr, Prose prose = Prose::labels,
                          std::optional<QFont> codeFont = std::nullopt);

    // The code font of the settings a view was given, for `codeFont`; none without them.
    static std::optional<QFont> codeFontOf(const UserDefaults* settings);

    // Block list of one chunk of Markdown.
    static std::vector<ProseBlock> proseBlocks(std::string_view text);
    static std::optional<FrontMatter> frontMatter(std::string_view text);
    // The language of a fence's info string.
    static std::optional<SyntaxLanguage> syntaxLanguage(std::string_view info);
    // A quote's Markdown that starts with a GitHub alert marker ("[!TIP]") gets a bold title instead.
    static std::string alert(std::string_view text);
    // The source and alt text of a paragraph that holds one image and nothing else.
    static std::optional<std::pair<std::string, std::string>> image(cmark_node* paragraph);
    static std::string cellSource(cmark_node* cell);
    // Joins hard-wrapped prose lines.
    static std::string reflowed(std::string_view text);
    // Whether a trimmed line starts a Markdown block.
    static bool starts(std::string_view line);
    static void appendProse(std::string_view text, std::vector<ProseBlock>& blocks);
    // Task-list ticks as ballot boxes.
    static std::string ticked(std::string_view text);
    static std::string tickedLine(std::string_view line);
    static std::string unquoted(std::string_view text);
    // Inline-formatted prose as Qt rich text, cached.
    static QString inlineText(std::string_view text);
    // A file or web address for an image source.
    static std::optional<QUrl> imageURL(std::string_view source, const std::optional<std::string>& directory);

    // The chunk list of a whole text and the block list of one chunk, each cached.
    static std::vector<Chunk> chunks(const std::string& text);
    static std::vector<ProseBlock> blocks(const std::string& chunkText);

    static ParseCache<std::vector<Chunk>>& chunkCache();
    static ParseCache<std::vector<ProseBlock>>& blockCache();
    static ParseCache<QString>& inlineCache();

    // Light prose: the blocks' own hints, not a measure at the width they guess (see `ProseText`).
    QSize sizeHint() const override;

signals:
    // A link clicked anywhere in the text, nested quotes and disclosures included. The view opens
    // nothing itself: the host decides where links go.
    void linkActivated(const QUrl& url);

private:
    void forwardLinks();
    void addBlocks(const std::string& chunkText, QVBoxLayout* layout);
    QWidget* codeView(const std::string& code, std::optional<SyntaxLanguage> language);
    QWidget* imageView(const std::string& source, const std::string& alt);
    QWidget* tableView(const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& rows);

    QWidget* proseView(const QString& richText);

    std::string text_;
    std::optional<std::string> directory_;
    Prose prose_ = Prose::labels;
    std::optional<QFont> codeFont_;
};

} // namespace corvanta
