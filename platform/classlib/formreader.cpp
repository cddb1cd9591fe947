/*
 * Reads a window's text definition into an existing root component. The definition is made of
 * nested "object Name: Class" blocks closed by "end", each holding "Path = Value" lines. A Lexer
 * turns the text into tokens that carry their line, and Reader parses the blocks recursively.
 * Reader creates each nested component through the class registry, with the root as owner, and
 * sets properties through runtime type information, refusing values beyond the size limits.
 * References to components are kept as Fixups and set after the whole text is read: local ones at
 * once, ones naming another window once that window is known to the process-wide FixupRegistry.
 * Failures surface as EReadError with file, line and property path.
 */
#include "platform/classlib/formreader.h"

#include "platform/classlib/application.h"
#include "platform/classlib/controls.h"
#include "platform/classlib/extctrls.h"
#include "platform/classlib/forms.h"
#include "platform/classlib/graphics.h"
#include "platform/classlib/resources.h"
#include "platform/classlib/spin.h"
#include "platform/classlib/stdctrls.h"
#include "platform/classlib/stringlist.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Limits that keep a damaged or hostile definition from taking the stack or the memory.
constexpr int deepestNesting = 100;
// Left and Top; Left + Width and Top + Height then stay far inside 32 bits.
constexpr std::int64_t largestCoordinate = 32767;
// Width, Height, ClientWidth and ClientHeight: larger than the largest screens.
constexpr std::int64_t largestSide = 8192;
// The pixels that all windowed controls of one window may cover together: each keeps an image.
constexpr std::int64_t largestWindowArea = largestSide * largestSide;
// The longest name or reason an error repeats from the definition.
constexpr std::size_t longestErrorPart = 200;

// The text cut in the middle to about the longest error part, on character boundaries, so
// that both its start and its end stay readable.
std::string shortened(const std::string &text)
{
    // Example: a 1000-byte text keeps bytes 0 to 149 and 950 to 999 around "...", 203 bytes in
    // all. Each cut point moves back over UTF-8 continuation bytes (10xxxxxx) so that no character
    // is split.
    if (text.size() <= longestErrorPart)
        return text;
    auto boundary = [&](std::size_t at) {
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            --at;
        return at;
    };
    const std::size_t head = boundary(longestErrorPart * 3 / 4);
    const std::size_t tail = boundary(text.size() - longestErrorPart / 4);
    return text.substr(0, head) + "..." + text.substr(tail);
}

// Ignores case for ASCII letters only, byte by byte through std::tolower; names and keywords such
// as "object", "END" and "True" are compared this way.
bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// {"Font", "Style"} gives "Font.Style"; an empty list gives "".
std::string joined(const std::vector<std::string> &parts)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : ".") + part;
    return text;
}

// The lexer's tokens.
enum class Token
{
    end,
    newline,
    identifier,
    integer,
    floating,
    text,
    // Any other single character, such as '=', ':', '.', '+', ',', '-' or a bracket.
    symbol
};

struct Lexeme
{
    Token kind = Token::end;
    std::string text;
    std::int64_t integer = 0;
    long double floating = 0;
    // A number too large for the reader, refused where the property it is for is known.
    bool outOfRange = false;
    // The line on which the token starts; a newline token carries the line it ends.
    int line = 0;
};

class Lexer
{
public:
    // Only a view of the text is kept, so the text must outlive the lexer, as it does within
    // ReadComponentText.
    Lexer(std::string_view text, std::string fileName) : text_(text), fileName_(std::move(fileName))
    {
        // Editors may begin a UTF-8 file with a byte-order mark.
        if (text_.starts_with("\xEF\xBB\xBF"))
            pos_ = 3;
    }

    const std::string &fileName() const { return fileName_; }

    // Blanks and "//" comments are skipped first. A line end is a token of its own because it ends
    // a property. Identifiers are ASCII letters, digits and '_' not starting with a digit; a digit
    // or '$' starts a number and a quote starts text. Anything else is a one-character symbol, and
    // at the end of the text each call returns Token::end.
    Lexeme next()
    {
        skipBlanks();
        Lexeme lexeme;
        lexeme.line = line_;
        if (pos_ >= text_.size())
            return lexeme;
        const char c = text_[pos_];
        if (c == '\n') {
            ++pos_;
            // Lines count from 1 and advance only here, so every later token carries the right
            // line.
            ++line_;
            lexeme.kind = Token::newline;
            return lexeme;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t start = pos_;
            while (pos_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
                ++pos_;
            lexeme.kind = Token::identifier;
            lexeme.text = std::string(text_.substr(start, pos_ - start));
            return lexeme;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '$')
            return number(lexeme);
        if (c == '\'')
            return quoted(lexeme);
        lexeme.kind = Token::symbol;
        lexeme.text = std::string(1, c);
        ++pos_;
        return lexeme;
    }

    [[noreturn]] void fail(int line, const std::string &property, const std::string &reason) const
    {
        throw EReadError(fileName_, line, property, reason);
    }

private:
    void skipBlanks()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                // The comment stops before '\n', so the line end still ends the property written
                // before it.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    Lexeme number(Lexeme &lexeme)
    {
        const std::size_t start = pos_;
        const bool hex = text_[pos_] == '$';
        if (hex)
            ++pos_;
        // A decimal number gathers digits and points alike, so "1.2.3" becomes one lexeme that the
        // check below refuses. A hexadecimal one after '$' gathers hex digits only, "$FF" being
        // 255.
        while (pos_ < text_.size() &&
               (hex ? std::isxdigit(static_cast<unsigned char>(text_[pos_]))
                    : std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
            ++pos_;
        const std::string digits(text_.substr(start, pos_ - start));
        try {
            std::size_t used = 0;
            if (hex) {
                lexeme.kind = Token::integer;
                const unsigned long long value = std::stoull(digits.substr(1), &used, 16);
                if (!std::in_range<std::int64_t>(value))
                    throw std::out_of_range(digits);
                lexeme.integer = static_cast<std::int64_t>(value);
                // used counted only the hex digits; the '$' is added so that the check below
                // compares against the whole lexeme.
                ++used;
            } else if (digits.find('.') != std::string::npos) {
                lexeme.kind = Token::floating;
                lexeme.floating = std::stold(digits, &used);
            } else {
                lexeme.kind = Token::integer;
                lexeme.integer = std::stoll(digits, &used, 10);
            }
            // Characters the conversion did not use make the number invalid, such as the second
            // point of "1.2.3".
            if (used != digits.size())
                throw std::invalid_argument(digits);
        } catch (const std::out_of_range &) {
            // A value too large for 64 bits is not refused yet: readValue refuses it with the
            // property's path. out_of_range is caught before its base class logic_error, which
            // covers a lone "$" or an unparsable number.
            lexeme.outOfRange = true;
        } catch (const std::logic_error &) {
            fail(line_, "", "'" + digits + "' is not a valid number");
        }
        lexeme.text = digits;
        return lexeme;
    }

    // Text runs between single quotes on one line; a doubled quote inside stands for one, so
    // 'it''s' reads as it's.
    Lexeme quoted(Lexeme &lexeme)
    {
        std::string value;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == '\n')
                fail(line_, "", "unterminated text");
            if (text_[pos_] == '\'') {
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                    value += '\'';
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                break;
            }
            value += text_[pos_++];
        }
        lexeme.kind = Token::text;
        lexeme.text = std::move(value);
        return lexeme;
    }

    std::string_view text_;
    std::string fileName_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// A value as written after the equals sign.
struct Value
{
    enum class Kind
    {
        integer,
        floating,
        text,
        name,
        set,
        list
    } kind;
    // Only the members that match kind are filled.
    std::int64_t integer = 0;
    long double floating = 0;
    std::string text;
    // name: the dotted parts; set and list: the elements.
    std::vector<std::string> items;
};

// A reference to a component that is set once the component is known.
struct Fixup
{
    // The component whose block holds the reference; its destruction drops a reference still
    // waiting for another window.
    TComponent *instance;
    // The object whose property is set: the component itself, or an object reached through a
    // dotted path.
    TObject *target;
    const TPropInfo *property;
    // The other window's name; it stays empty for a reference within this window.
    std::string root;
    std::string component;
    // Where the reference was written, so that a failure long after reading can still name the
    // file, line and path.
    std::string fileName;
    int line;
    std::string propertyPath;
};

void applyReference(const Fixup &fixup, TComponent *component);

// Sets a reference to a component of the window root; raises EReadError naming the file and
// line of the reference when root holds no component of that name.
void resolveExternal(const Fixup &fixup, TComponent *root)
{
    // FindComponent looks among the components that root owns.
    TComponent *component = root->FindComponent(fixup.component);
    if (!component)
        throw EReadError(fixup.fileName, fixup.line, fixup.propertyPath,
                         "component " + fixup.root + "." + fixup.component + " does not exist");
    applyReference(fixup, component);
}

void applyReference(const Fixup &fixup, TComponent *component)
{
    // A property without a class takes any component; otherwise the component must be of that
    // class or derive from it.
    const TClass wanted = fixup.property->PropClass();
    if (wanted && !component->ClassType()->InheritsFrom(wanted))
        throw EReadError(fixup.fileName, fixup.line, fixup.propertyPath,
                         component->Name() + " is a " + component->ClassName() + ", not a " +
                             wanted->ClassName());
    try {
        fixup.property->Set(*fixup.target, static_cast<TObject *>(component));
    } catch (const EReadError &) {
        throw;
    } catch (const std::exception &error) {
        // Errors from the setter are rewrapped with the reference's file, line and path; an
        // EReadError passes on unchanged.
        throw EReadError(fixup.fileName, fixup.line, fixup.propertyPath, error.what());
    }
}

// The windows read so far, by name, and the references to components of windows not yet read.
// It hears of the destruction of both, so that nothing stale is kept.
class FixupRegistry : public TComponent
{
public:
    // It has no owner; it only listens for the destruction of the windows and reference holders it
    // tracks.
    FixupRegistry() : TComponent(nullptr) {}

    static FixupRegistry &instance()
    {
        // Never destroyed: windows may outlive the process's static objects.
        static FixupRegistry *registry = new FixupRegistry;
        return *registry;
    }

    // The first known window whose name matches, ignoring ASCII case; nullptr while no such window
    // has been read.
    TComponent *findRoot(std::string_view name) const
    {
        for (TComponent *root : roots_)
            if (sameText(root->Name(), name))
                return root;
        return nullptr;
    }

    void addPending(Fixup fixup)
    {
        // Asks to hear of the holder's destruction, so that Notification can drop its waiting
        // references.
        FreeNotification(fixup.instance);
        pending_.push_back(std::move(fixup));
    }

    // Takes the root among the known windows and sets the references that wait for it. A
    // reference that cannot be set is a fault of the window that holds it, not of the root
    // just read: each is reported against its own window (through the application's exception
    // handling, with that window as the sender) once every other reference is set.
    void rootLoaded(TComponent *root)
    {
        // A window read again is not added twice.
        if (std::find(roots_.begin(), roots_.end(), root) == roots_.end()) {
            roots_.push_back(root);
            FreeNotification(root);
        }
        std::vector<Fixup> ready;
        // stable_partition moves the references waiting for this window to the end without
        // reordering either group, so they are set in the order they were read.
        auto waiting = std::stable_partition(pending_.begin(), pending_.end(), [&](const Fixup &f) {
            return !sameText(f.root, root->Name());
        });
        ready.assign(std::make_move_iterator(waiting), std::make_move_iterator(pending_.end()));
        pending_.erase(waiting, pending_.end());
        std::vector<std::pair<TComponent *, std::exception_ptr>> failures;
        for (const Fixup &fixup : ready) {
            try {
                resolveExternal(fixup, root);
            } catch (const EReadError &) {
                // Failures are collected so that one bad reference does not keep the others from
                // being set; each is charged to the owner of the component that holds it.
                failures.emplace_back(fixup.instance->Owner(), std::current_exception());
            }
        }
        // Each stored failure is rethrown so that Application->HandleException is called inside a
        // catch block for it, once per failing reference.
        for (auto &[holder, failure] : failures) {
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                Application->HandleException(holder);
            }
        }
    }

    void Notification(TComponent *AComponent, TOperation Operation) override
    {
        TComponent::Notification(AComponent, Operation);
        // Only removals matter: a destroyed window is no longer found by name, and the references
        // held by a destroyed component are dropped.
        if (Operation != TOperation::opRemove)
            return;
        roots_.erase(std::remove(roots_.begin(), roots_.end(), AComponent), roots_.end());
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [&](const Fixup &f) { return f.instance == AComponent; }),
                       pending_.end());
    }

private:
    std::vector<TComponent *> roots_;
    std::vector<Fixup> pending_;
};

class Reader
{
public:
    // folder_ is where picture files named in the definition are looked up.
    Reader(TComponent *root, std::string_view text, const std::filesystem::path &fileName)
        : root_(root), lexer_(text, fileName.string()), folder_(fileName.parent_path())
    {
    }

    void read()
    {
        // Reads the first token; from then on current_ holds the next unparsed token.
        advance();
        skipNewlines();
        try {
            // The root block is read with no owner, which tells readObject to fill the existing
            // root instead of creating a component.
            readObject(nullptr, nullptr, 0);
            skipNewlines();
            if (current_.kind != Token::end)
                fail("", "text after the end of the window");
            // Fields and local references are checked only after the whole text is read, so a
            // reference may name a component defined further down. Loaded then runs on each
            // created component in creation order, and last on the root.
            checkEveryFieldRead();
            resolveLocal();
            for (TComponent *component : loaded_)
                component->Loaded();
            root_->Loaded();
        } catch (...) {
            // On any failure, every component created so far and the root leave the loading state
            // before the error goes on; the components stay with their owner.
            for (TComponent *component : loaded_)
                component->SetLoading(false);
            root_->SetLoading(false);
            throw;
        }
        // References to windows read before: this window's own fault when they fail, raised
        // once the others are set. The rest wait for their window.
        std::exception_ptr failure;
        // A reference to a window already known is set now, and one to a window not yet read moves
        // into the registry. The loop visits every reference even after a failure, so all waiting
        // ones are still handed over.
        for (Fixup &fixup : external_) {
            if (TComponent *other = FixupRegistry::instance().findRoot(fixup.root)) {
                try {
                    resolveExternal(fixup, other);
                } catch (const EReadError &) {
                    if (!failure)
                        failure = std::current_exception();
                }
            } else {
                FixupRegistry::instance().addPending(std::move(fixup));
            }
        }
        // Only the first failure is raised, after every other reference was tried.
        if (failure)
            std::rethrow_exception(failure);
        // Reached only when nothing failed; it makes this window known and sets references of
        // earlier windows that were waiting for it.
        FixupRegistry::instance().rootLoaded(root_);
    }

private:
    void advance() { current_ = lexer_.next(); }

    void skipNewlines()
    {
        while (current_.kind == Token::newline)
            advance();
    }

    // Errors point to the line of the current token.
    [[noreturn]] void fail(const std::string &property, const std::string &reason) const
    {
        lexer_.fail(current_.line, property, reason);
    }

    // Symbol texts are always one character long.
    bool isSymbol(char c) const { return current_.kind == Token::symbol && current_.text[0] == c; }

    void expectSymbol(char c, const std::string &property)
    {
        if (!isSymbol(c))
            fail(property, std::string("'") + c + "' expected");
        advance();
    }

    std::string expectIdentifier(const std::string &property, const char *what)
    {
        if (current_.kind != Token::identifier)
            fail(property, std::string(what) + " expected");
        std::string name = current_.text;
        advance();
        return name;
    }

    // A property must end at a newline or at the end of the text; blank lines after it are
    // consumed too.
    void expectLineEnd(const std::string &property)
    {
        if (current_.kind != Token::newline && current_.kind != Token::end)
            fail(property, "end of line expected");
        skipNewlines();
    }

    // object Name: Class ... end
    void readObject(TComponent *owner, TWinControl *parent, int depth)
    {
        // The keywords "object" and "end" match regardless of case, so neither can start a
        // property line.
        if (current_.kind != Token::identifier || !sameText(current_.text, "object"))
            fail("", "'object' expected");
        advance();
        // The line of the component's name, kept for its errors.
        const int line = current_.line;
        const std::string name = expectIdentifier("", "a component name");
        expectSymbol(':', name);
        const std::string className = expectIdentifier(name, "a class name");
        // Depth counts from 0 at the root, so a component may sit at most 100 levels below it. The
        // check runs after the header, so the error names the component.
        if (depth > deepestNesting)
            lexer_.fail(line, name,
                        "nested deeper than " + std::to_string(deepestNesting) + " levels");
        expectLineEnd(name);

        // Only the root block has no owner. It fills the window passed in, whose class name must
        // match the definition's ignoring case, and the root enters the loading state here.
        TComponent *component = owner ? create(name, className, parent, line) : root_;
        if (!owner) {
            rootLine_ = line;
            if (!sameText(root_->ClassName(), className))
                lexer_.fail(line, name,
                            "the window is a " + root_->ClassName() + ", the definition a " +
                                className);
            root_->SetLoading(true);
            setName(root_, name, line);
        }
        // A windowed component parents the blocks inside it; children inside a non-windowed one
        // get that component's parent instead.
        auto *container = dynamic_cast<TWinControl *>(component);
        TWinControl *childParent = container ? container : parent;

        for (;;) {
            // Running out of text inside a block is an error naming that block.
            if (current_.kind == Token::end)
                fail(name, "'end' expected");
            if (current_.kind == Token::identifier && sameText(current_.text, "end")) {
                advance();
                expectLineEnd(name);
                return;
            }
            if (current_.kind == Token::identifier && sameText(current_.text, "object")) {
                readObject(component, childParent, depth + 1);
                continue;
            }
            readProperty(component);
        }
    }

    TComponent *create(const std::string &name, const std::string &className, TWinControl *parent,
                       int line)
    {
        const TClass type = GetClass(className);
        if (!type)
            lexer_.fail(line, name, "class " + className + " is not registered");
        if (!type->InheritsFrom(TComponent::StaticClass()) || !type->CanCreate())
            lexer_.fail(line, name, "class " + className + " cannot be made by name");
        // Every created component is owned by the root, whatever its nesting; nesting decides only
        // the parent.
        TComponent *component = type->CreateComponent(root_);
        component->SetLoading(true);
        // Recorded before anything else can fail, so that read's error path clears its loading
        // state and Loaded later reaches it.
        loaded_.push_back(component);
        setName(component, name, line);
        // The window class's field of the same name receives the component; a setter that refuses
        // it means the field's type does not fit.
        if (const TFieldInfo *field = root_->ClassType()->FindField(name)) {
            try {
                field->Set(*root_, component);
            } catch (const std::exception &) {
                lexer_.fail(line, name,
                            "the window's field " + name + " does not hold a " + className);
            }
        } else if (checksFields()) {
            lexer_.fail(line, name,
                        "the window " + root_->ClassName() + " publishes no field " + name +
                            " for this component");
        }
        // Only controls get a parent, and only when an enclosing windowed control exists.
        if (auto *control = dynamic_cast<TControl *>(component); control && parent) {
            try {
                control->SetParent(parent);
            } catch (const std::exception &error) {
                lexer_.fail(line, name, error.what());
            }
        }
        return component;
    }

    void setName(TComponent *component, const std::string &name, int line)
    {
        try {
            component->SetName(name);
        } catch (const std::exception &error) {
            lexer_.fail(line, name, error.what());
        }
    }

    // Path = Value
    void readProperty(TComponent *component)
    {
        const int line = current_.line;
        // A path such as Font.Style is split into its parts, and where prefixes the component's
        // name for messages, as in "Button1.Font.Style".
        std::vector<std::string> path{expectIdentifier("", "a property name")};
        while (isSymbol('.')) {
            advance();
            path.push_back(expectIdentifier(joined(path), "a property name"));
        }
        const std::string pathText = joined(path);
        const std::string where =
            component->Name().empty() ? pathText : component->Name() + "." + pathText;
        expectSymbol('=', where);
        const Value value = readValue(where);
        expectLineEnd(where);

        TObject *target = component;
        // Each part but the last must be a class property that holds an object; the walk ends at
        // the object owning the final property.
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            const TPropInfo *info = GetPropInfo(target, path[i]);
            if (!info || info->Kind != TTypeKind::tkClass)
                lexer_.fail(line, where, "unknown property " + path[i]);
            target = std::get<TObject *>(info->Get(*target));
            if (!target)
                lexer_.fail(line, where, path[i] + " holds no object");
        }
        const TPropInfo *info = GetPropInfo(target, path.back());
        if (!info)
            lexer_.fail(line, where, "unknown property " + path.back());
        // Exceptions from a setter other than EReadError are reported with this line and path.
        try {
            assign(component, target, *info, value, line, where);
        } catch (const EReadError &) {
            throw;
        } catch (const std::exception &error) {
            lexer_.fail(line, where, error.what());
        }
    }

    Value readValue(const std::string &where)
    {
        Value value{};
        // A minus sign is accepted only in front of a number.
        if (isSymbol('-') || current_.kind == Token::integer || current_.kind == Token::floating) {
            const bool negative = isSymbol('-');
            if (negative)
                advance();
            // Numbers too large for the lexer are refused here, where the property is known, with
            // the minus shown as written.
            if (current_.outOfRange)
                fail(where,
                     "'" + std::string(negative ? "-" : "") + current_.text + "' is out of range");
            if (current_.kind == Token::integer) {
                value.kind = Value::Kind::integer;
                value.integer = negative ? -current_.integer : current_.integer;
            } else if (current_.kind == Token::floating) {
                value.kind = Value::Kind::floating;
                value.floating = negative ? -current_.floating : current_.floating;
            } else {
                fail(where, "a number expected");
            }
            advance();
            return value;
        }
        if (current_.kind == Token::text) {
            value.kind = Value::Kind::text;
            value.text = current_.text;
            advance();
            // Texts joined with + make one.
            while (isSymbol('+')) {
                // Example: 'abc' + 'def' reads as abcdef; every part must be a quoted text.
                advance();
                if (current_.kind != Token::text)
                    fail(where, "a text expected after '+'");
                value.text += current_.text;
                advance();
            }
            return value;
        }
        if (current_.kind == Token::identifier) {
            // An identifier or dotted path, used for enumerations, booleans, integer identifiers,
            // methods and references.
            value.kind = Value::Kind::name;
            value.items.push_back(current_.text);
            advance();
            while (isSymbol('.')) {
                advance();
                value.items.push_back(expectIdentifier(where, "a name"));
            }
            return value;
        }
        if (isSymbol('[')) {
            value.kind = Value::Kind::set;
            advance();
            // Elements are identifiers separated by commas; "[]" is an empty set.
            while (!isSymbol(']')) {
                value.items.push_back(expectIdentifier(where, "a set element"));
                if (isSymbol(','))
                    advance();
                else if (!isSymbol(']'))
                    fail(where, "',' or ']' expected");
            }
            advance();
            return value;
        }
        if (isSymbol('(')) {
            value.kind = Value::Kind::list;
            advance();
            // List items are texts; newlines may come between them, and a comma after an item is
            // optional.
            for (;;) {
                skipNewlines();
                if (isSymbol(')'))
                    break;
                if (current_.kind != Token::text)
                    fail(where, "a text or ')' expected");
                value.items.push_back(current_.text);
                advance();
                if (isSymbol(','))
                    advance();
            }
            advance();
            return value;
        }
        // fail never returns, so no value is needed after it.
        fail(where, "a value expected");
    }

    // Refuses numbers outside 32 bits, and geometry beyond what a window can show or keep.
    void checkInteger(TObject *target, const TPropInfo &info, std::int64_t number, int line,
                      const std::string &where)
    {
        // Both signed and unsigned 32-bit values pass, from -2147483648 to 4294967295.
        if (number < std::numeric_limits<std::int32_t>::min() ||
            number > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
            lexer_.fail(line, where, std::to_string(number) + " is outside the 32-bit range");
        // The geometry limits apply only to controls, chosen by property name.
        auto *control = dynamic_cast<TControl *>(target);
        if (!control)
            return;
        const bool side = sameText(info.Name, "Width") || sameText(info.Name, "Height") ||
                          sameText(info.Name, "ClientWidth") || sameText(info.Name, "ClientHeight");
        if ((sameText(info.Name, "Left") || sameText(info.Name, "Top")) &&
            (number < -largestCoordinate || number > largestCoordinate))
            lexer_.fail(line, where,
                        std::to_string(number) + " is outside -" +
                            std::to_string(largestCoordinate) + " to " +
                            std::to_string(largestCoordinate));
        if (!side)
            return;
        if (number < 0 || number > largestSide)
            lexer_.fail(line, where,
                        std::to_string(number) + " is outside 0 to " + std::to_string(largestSide));
        if (!dynamic_cast<TWinControl *>(control))
            return;
        const bool client =
            sameText(info.Name, "ClientWidth") || sameText(info.Name, "ClientHeight");
        const bool across = sameText(info.Name, "Width") || sameText(info.Name, "ClientWidth");
        // The area a windowed control would cover is the new value times its current other side:
        // Width pairs with Height, and ClientWidth with ClientHeight.
        const std::int64_t other = across ? (client ? control->ClientHeight() : control->Height())
                                          : (client ? control->ClientWidth() : control->Width());
        const std::int64_t before = areas_.contains(control) ? areas_[control] : 0;
        // The control's previously counted area is replaced rather than added. Example: with
        // nothing counted, Width = 8192 on a control 8192 high covers exactly 8192 x 8192 and
        // passes; any further windowed area then fails.
        if (windowArea_ - before + number * std::max<std::int64_t>(other, 0) > largestWindowArea)
            lexer_.fail(line, where,
                        "the window's controls would cover more than " +
                            std::to_string(largestSide) + " x " + std::to_string(largestSide) +
                            " pixels");
    }

    // Keeps the pixels a windowed control covers for the window's total.
    void countArea(TObject *target)
    {
        // Runs after an integer literal is assigned and counts the control's actual Width times
        // Height, with negative sides as 0; the total changes by the difference from what was
        // counted for it before.
        auto *control = dynamic_cast<TWinControl *>(target);
        if (!control)
            return;
        const std::int64_t area =
            std::int64_t{std::max(control->Width(), 0)} * std::max(control->Height(), 0);
        std::int64_t &counted = areas_[control];
        windowArea_ += area - counted;
        counted = area;
    }

    [[noreturn]] void wrongValue(int line, const std::string &where, const TPropInfo &info) const
    {
        // A class property without a type name is reported as "object".
        lexer_.fail(line, where,
                    "invalid value for a property of type " +
                        (info.TypeName.empty() ? std::string("object") : info.TypeName));
    }

    std::string singleName(const Value &value, int line, const std::string &where,
                           const TPropInfo &info) const
    {
        // Accepts exactly one undotted identifier.
        if (value.kind != Value::Kind::name || value.items.size() != 1)
            wrongValue(line, where, info);
        return value.items.front();
    }

    void assign(TComponent *component, TObject *target, const TPropInfo &info, const Value &value,
                int line, const std::string &where)
    {
        // A class property may lack a setter, because its held object is filled in place, as
        // pictures and string lists are.
        if (!info.Set && info.Kind != TTypeKind::tkClass)
            lexer_.fail(line, where, "property " + info.Name + " is read-only");
        switch (info.Kind) {
        case TTypeKind::tkInteger: {
            if (value.kind == Value::Kind::integer) {
                checkInteger(target, info, value.integer, line, where);
                info.Set(*target, value.integer);
                countArea(target);
                return;
            }
            // An identifier for an integer property is mapped through IdentToInt by the property's
            // type name.
            std::int32_t number = 0;
            const std::string name = singleName(value, line, where, info);
            if (!IdentToInt(info.TypeName, name, number))
                lexer_.fail(line, where, "unknown value " + name + " of type " + info.TypeName);
            info.Set(*target, static_cast<std::int64_t>(number));
            return;
        }
        case TTypeKind::tkBoolean: {
            const std::string name = singleName(value, line, where, info);
            if (sameText(name, "True"))
                info.Set(*target, true);
            else if (sameText(name, "False"))
                info.Set(*target, false);
            else
                wrongValue(line, where, info);
            return;
        }
        case TTypeKind::tkEnumeration: {
            const std::string name = singleName(value, line, where, info);
            const std::int64_t ordinal = GetEnumValue(info, name);
            if (ordinal < 0)
                lexer_.fail(line, where, "unknown value " + name + " of type " + info.TypeName);
            info.Set(*target, ordinal);
            return;
        }
        case TTypeKind::tkFloat:
            // A float property also takes an integer.
            if (value.kind == Value::Kind::integer)
                info.Set(*target, static_cast<long double>(value.integer));
            else if (value.kind == Value::Kind::floating)
                info.Set(*target, value.floating);
            else
                wrongValue(line, where, info);
            return;
        case TTypeKind::tkString:
            if (value.kind != Value::Kind::text)
                wrongValue(line, where, info);
            info.Set(*target, value.text);
            return;
        case TTypeKind::tkSet: {
            if (value.kind != Value::Kind::set)
                wrongValue(line, where, info);
            // Each element sets the bit of its ordinal: elements with ordinals 0 and 2 give 5.
            std::int64_t bits = 0;
            for (const std::string &element : value.items) {
                const std::int64_t ordinal = GetEnumValue(info, element);
                if (ordinal < 0)
                    lexer_.fail(line, where,
                                "unknown value " + element + " of type " + info.TypeName);
                bits |= std::int64_t{1} << ordinal;
            }
            info.Set(*target, bits);
            return;
        }
        case TTypeKind::tkMethod: {
            const std::string name = singleName(value, line, where, info);
            // Handlers are methods of the window class, bound to the root, whichever component
            // holds the event.
            const TMethodInfo *method = root_->ClassType()->FindMethod(name);
            if (!method)
                lexer_.fail(line, where, "the window has no method " + name);
            try {
                info.Set(*target, method->Bind(*root_));
            } catch (const EPropertyError &) {
                lexer_.fail(line, where, "method " + name + " does not fit the event");
            }
            return;
        }
        case TTypeKind::tkClass:
            assignObject(component, target, info, value, line, where);
            return;
        }
    }

    void assignObject(TComponent *component, TObject *target, const TPropInfo &info,
                      const Value &value, int line, const std::string &where)
    {
        // What the property already holds decides: a picture or bitmap with a text value loads a
        // file, and a string list with a list value takes its lines.
        TObject *held = std::get<TObject *>(info.Get(*target));
        if (auto *picture = dynamic_cast<TPicture *>(held);
            picture && value.kind == Value::Kind::text) {
            loadPicture(*picture, value.text, line, where);
            return;
        }
        // A bitmap property (a control's background) takes a picture file as a picture does.
        if (auto *bitmap = dynamic_cast<TBitmap *>(held);
            bitmap && value.kind == Value::Kind::text) {
            // A temporary picture loads the file, and its graphic is assigned into the held
            // bitmap.
            TPicture picture;
            loadPicture(picture, value.text, line, where);
            bitmap->Assign(picture.Graphic());
            return;
        }
        if (auto *strings = dynamic_cast<TStrings *>(held);
            strings && value.kind == Value::Kind::list) {
            strings->SetLines(value.items);
            return;
        }
        const TClass wanted = info.PropClass();
        // Anything else must be a reference: a name of one or two parts, for a settable property
        // whose class is a component class.
        if (value.kind != Value::Kind::name || !info.Set || !wanted ||
            !wanted->InheritsFrom(TComponent::StaticClass()) || value.items.size() > 2)
            wrongValue(line, where, info);
        // nil, in any case, clears the reference at once instead of waiting.
        if (value.items.size() == 1 && sameText(value.items.front(), "nil")) {
            info.Set(*target, static_cast<TObject *>(nullptr));
            return;
        }
        Fixup fixup{component, target, &info, {}, {}, lexer_.fileName(), line, where};
        // Example: "Form2.Button1" read in a window named Form1 waits for Form2, while "Button1"
        // or "Form1.Button1" is resolved within this window.
        if (value.items.size() == 2 && !sameText(value.items.front(), root_->Name())) {
            fixup.root = value.items.front();
            fixup.component = value.items.back();
            external_.push_back(std::move(fixup));
        } else {
            fixup.component = value.items.back();
            local_.push_back(std::move(fixup));
        }
    }

    // A picture named relative to the definition's folder: a file built into the program
    // first, then one on disk.
    void loadPicture(TPicture &picture, const std::string &name, int line, const std::string &where)
    {
        // The name is taken relative to the definition's folder.
        const std::filesystem::path file = folder_ / name;
        try {
            // The embedded lookup uses the path with forward slashes on every platform.
            if (const auto embedded = FindEmbeddedFile(file.generic_string())) {
                picture.LoadFromData(name, *embedded);
                return;
            }
            std::error_code error;
            // The error_code keeps is_regular_file from throwing; a path that cannot be checked
            // reads as not found.
            if (!std::filesystem::is_regular_file(file, error))
                lexer_.fail(line, where, "picture file " + name + " not found");
            picture.LoadFromFile(file.string());
        } catch (const EReadError &) {
            throw;
        } catch (const std::exception &failure) {
            // Loader failures are reported with the picture's name, the line and the property
            // path.
            lexer_.fail(line, where, "picture file " + name + ": " + failure.what());
        }
    }

    // A window class publishes one field per component of its definition and no other: a
    // name that is in only one of the two is a mistake. A bare TForm reads any definition.
    bool checksFields() const { return root_->ClassType() != TForm::StaticClass(); }

    void checkEveryFieldRead() const
    {
        if (!checksFields())
            return;
        // Fields are matched only against created components, not against the root itself.
        for (const TFieldInfo *field : root_->ClassType()->Fields()) {
            const bool read = std::any_of(loaded_.begin(), loaded_.end(), [&](TComponent *c) {
                return sameText(c->Name(), field->Name);
            });
            if (!read)
                lexer_.fail(rootLine_, field->Name,
                            "the window " + root_->ClassName() + " publishes a field " +
                                field->Name + " but its definition has no component of that name");
        }
    }

    void resolveLocal()
    {
        for (const Fixup &fixup : local_) {
            // A reference may name the window itself; any other name must be a component the
            // window owns.
            TComponent *component = sameText(fixup.component, root_->Name())
                                        ? root_
                                        : root_->FindComponent(fixup.component);
            if (!component)
                throw EReadError(fixup.fileName, fixup.line, fixup.propertyPath,
                                 "component " + fixup.component + " does not exist");
            applyReference(fixup, component);
        }
    }

    TComponent *root_;
    int rootLine_ = 1;
    Lexer lexer_;
    std::filesystem::path folder_;
    Lexeme current_;
    std::vector<TComponent *> loaded_;
    std::vector<Fixup> local_;
    std::vector<Fixup> external_;
    // Pixels counted so far for each windowed control; windowArea_ holds their sum for the area
    // limit.
    std::unordered_map<const TControl *, std::int64_t> areas_;
    std::int64_t windowArea_ = 0;
};

} // namespace

// The message reads "file(line): path: reason", without the path part when it is empty. The path
// and reason are shortened in the message, and the path also in PropertyName, while FileName stays
// whole.
EReadError::EReadError(std::string fileName, int line, std::string propertyName,
                       const std::string &reason)
    : Exception(fileName + "(" + std::to_string(line) + ")" +
                (propertyName.empty() ? std::string() : ": " + shortened(propertyName)) + ": " +
                shortened(reason)),
      FileName(std::move(fileName)), Line(line), PropertyName(shortened(propertyName))
{
}

void RegisterClassLibraryClasses()
{
    // Registers the thirteen library classes by name, so that definitions can create them through
    // GetClass.
    RegisterClasses({TImage::StaticClass(), TLabel::StaticClass(), TButton::StaticClass(),
                     TCheckBox::StaticClass(), TRadioGroup::StaticClass(), TComboBox::StaticClass(),
                     TEdit::StaticClass(), TMemo::StaticClass(), TListBox::StaticClass(),
                     TPanel::StaticClass(), TBevel::StaticClass(), TSpinEdit::StaticClass(),
                     TTimer::StaticClass()});
}

void ReadComponentText(TComponent *Root, std::string_view Text,
                       const std::filesystem::path &FileName)
{
    // Registration runs once, on the first read, through the initialisation of a function-local
    // static.
    static const bool registered = (RegisterClassLibraryClasses(), true);
    (void)registered;
    Reader(Root, Text, FileName).read();
}

void ReadComponentDefinition(TComponent *Root, const std::filesystem::path &FileName)
{
    if (FileName.empty())
        throw EReadError(Root->ClassName(), 0, "",
                         "no stored definition is registered for class " + Root->ClassName());
    // Binary mode keeps the bytes as written; the lexer skips '\r' and a leading byte-order mark
    // itself.
    std::ifstream file(FileName, std::ios::binary);
    if (!file)
        throw EReadError(FileName.string(), 0, "", "cannot open the definition");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    ReadComponentText(Root, text, FileName);
}
