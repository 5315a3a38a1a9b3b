// quavin settings [--port PATH]: every instrument setting of the settings
// table, read from the instrument, as "name value label".
// quavin settings set NAME VALUE [--port PATH]: writes one, reads it back and
// prints its new line. Names and values are checked against the table before
// the instrument is looked for.
#include <array>
#include <exception>
#include <optional>
#include <ostream>

#include "command.h"
#include "exchangeerror.h"
#include "instrumentsession.h"
#include "instrumentsettings.h"
#include "linkproblem.h"
#include "serialerror.h"

namespace quavin::cli {
namespace {

// A requested write: setting is what findSetting returned and value is the stored number of the
// option that optionNamed matched, not the text the user typed.
struct Change {
    const InstrumentSetting* setting;
    int64_t value;
};

struct Options {
    std::optional<std::string> port;
    std::optional<Change> change;  // none: list every setting
};

constexpr std::array kOptions{OptionSpec{.name = "--port", .takesValue = true}};

std::string settingNames() {
    std::string names;
    for (const InstrumentSetting& setting : instrumentSettings()) {
        if (!names.empty()) names += ", ";
        names += setting.name;
    }
    return names;
}

// Adds an option's number in brackets only when its label differs from that number's decimal text:
// label MID with value 10 gives "MID (10)", while label -1 with value -1 gives just "-1".
std::string optionList(const InstrumentSetting& setting) {
    std::string list;
    for (const SettingOption& option : setting.options) {
        if (!list.empty()) list += ", ";
        list += std::string(option.label);
        if (option.label != std::to_string(option.value)) {
            list += " (" + std::to_string(option.value) + ")";
        }
    }
    return list;
}

// A null from either lookup becomes a UsageError whose message lists the valid setting names or
// that setting's options, so the user sees the choices at once.
Change parseChange(const std::string& name, const std::string& value) {
    const InstrumentSetting* setting = findSetting(name);
    if (setting == nullptr) {
        throw UsageError("unknown setting " + name + " (the settings: " + settingNames() + ")");
    }
    const SettingOption* option = optionNamed(*setting, value);
    if (option == nullptr) {
        throw UsageError(value + " is not an option of " + name +
                         " (its options: " + optionList(*setting) + ")");
    }
    return {setting, option->value};
}

Options parseOptions(const std::vector<std::string>& args) {
    const Arguments arguments = parseArguments(args, kOptions);
    Options options{arguments.value("--port"), std::nullopt};
    const auto& words = arguments.positionals;
    // No positional words means list every setting. Otherwise only "set NAME VALUE" is accepted:
    // "set" alone reports missing NAME, "set stabilization" reports missing VALUE, and a fourth
    // word is named as unexpected.
    if (words.empty()) return options;
    if (words.front() != "set") throw UsageError("unexpected argument " + words.front());
    if (words.size() < 3) throw UsageError(words.size() == 1 ? "missing NAME" : "missing VALUE");
    if (words.size() > 3) throw UsageError("unexpected argument " + words[3]);
    options.change = parseChange(words[1], words[2]);
    return options;
}

// "stabilization 10 MID"; a value that no option has keeps its place.
std::string settingLine(const InstrumentValues& values, const InstrumentSetting& setting) {
    // field is a pointer to a member of InstrumentValues, so each setting picks its own member out
    // of the session's values.
    const int64_t value = values.*setting.field;
    const SettingOption* option = optionWithValue(setting, value);
    return std::string(setting.name) + ' ' + std::to_string(value) + ' ' +
           (option ? std::string(option->label) : std::string("(not an option)"));
}

// A failure of the link ends the command; the error line says why.
std::string linkFailure(InstrumentSession& session, const std::exception& error) {
    // Maps an exception to the error line. A port that would not open is described from the
    // session's found status, a serial error by its message, and anything else by what().
    if (dynamic_cast<const PortOpenError*>(&error)) {
        return describeLinkStatus(session.found().status).toStdString();
    }
    if (const auto* serial = dynamic_cast<const SerialError*>(&error)) {
        return "the link failed: " + serial->message();
    }
    return error.what();
}

// failure stays empty only when the session reports a connection; listAll and changeOne both
// return on a set failure before sending anything.
QCoro::Task<> connect(InstrumentSession& session, std::optional<std::string>& failure) {
    co_await session.connect();
    if (!session.found().connected) {
        failure = describeLinkStatus(session.found().status).toStdString();
    }
}

// Each setting is read and printed; one whose answer does not parse is named
// on standard error and the others are still read.
QCoro::Task<> listAll(InstrumentSession& session, std::ostream& out, std::ostream& err,
                      std::optional<std::string>& failure, bool& unreadable) {
    co_await connect(session, failure);
    if (failure) co_return;
    // Settings are read in table order, each awaited before the next. Each line is flushed as soon
    // as it is known, so the lines already printed stay when a later setting fails.
    for (const InstrumentSetting& setting : instrumentSettings()) {
        // A parse error names the setting on err and marks the run unreadable, but the loop goes
        // on. Any other exception is a link failure that ends the loop.
        try {
            co_await session.settings().read(setting);
        } catch (const AnswerParseError& error) {
            err << "quavin settings: " << setting.name << ": " << error.what() << '\n';
            unreadable = true;
            continue;
        } catch (const std::exception& error) {
            failure = linkFailure(session, error);
            co_return;
        }
        out << settingLine(session.settings().values(), setting) << '\n';
        out.flush();
    }
}

QCoro::Task<> changeOne(InstrumentSession& session, const Change& change, std::ostream& out,
                        std::optional<std::string>& failure) {
    co_await connect(session, failure);
    if (failure) co_return;
    const InstrumentSetting& setting = *change.setting;
    try {
        // A failed write returns before readBack, so no setting line is printed for it.
        co_await session.settings().sendWrite(setting, change.value);
    } catch (const std::exception& error) {
        failure = linkFailure(session, error);
        co_return;
    }
    // The instrument's answer to a write is not examined: the read back tells.
    SettingOutcome outcome;
    try {
        // readBack receives the value written; when the outcome's taken is false, its text becomes
        // the error line.
        outcome = co_await session.settings().readBack(setting, change.value);
    } catch (const AnswerParseError& error) {
        failure = readBackFailedText(setting, change.value, QString::fromUtf8(error.what()))
                      .toStdString();
        co_return;
    } catch (const std::exception& error) {
        failure = linkFailure(session, error);
        co_return;
    }
    // The line is printed even when the instrument refused the value, so the value it actually
    // holds appears next to the error line.
    out << settingLine(session.settings().values(), setting) << '\n';
    if (!outcome.taken) failure = outcome.text.toStdString();
}

}  // namespace

std::string settingsUsage() {
    return "usage: quavin settings [--port PATH]\n"
           "       quavin settings set NAME VALUE [--port PATH]\n"
           "\n"
           "Finds the instrument by its USB product string (or uses the serial port\n"
           "PATH) and prints each of its settings as one line: NAME VALUE LABEL, where\n"
           "VALUE is the number the instrument stores and LABEL the option the window\n"
           "shows for it. With set, writes VALUE (an option's number or its label, e.g.\n"
           "\"stabilization MID\", \"compass-x -1\") to the setting NAME, reads it back and\n"
           "prints its new line; exit code 1 when the instrument did not take it.\n"
           "\n"
           "settings: " +
           settingNames() + "\n";
}

int runSettings(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // A UsageError from parseOptions is not caught here; it leaves before any session is created.
    const Options options = parseOptions(args);
    InstrumentSession session(options.port);
    std::optional<std::string> failure;
    bool unreadable = false;
    if (options.change) {
        session.runToCompletion(changeOne(session, *options.change, out, failure));
    } else {
        session.runToCompletion(listAll(session, out, err, failure, unreadable));
    }
    // A failure line is printed once here. unreadable alone gives kFailure without another line,
    // because listAll already named those settings.
    if (failure) {
        err << "quavin settings: " << *failure << '\n';
        return kFailure;
    }
    return unreadable ? kFailure : kOk;
}

}  // namespace quavin::cli
