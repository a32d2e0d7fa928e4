// The bash completion script of kestrune-cli, made from its tables of options
// and commands. It needs nothing but bash (bash-completion's helpers are not
// used), so that it can be tried and tested on its own.
#include "cli.h"

#include <QMap>
#include <QRegularExpression>

namespace cli {

namespace {

constexpr int kPortCount = 15; // the port box's COM1..COM15

QString wordsOf(const QStringList &words)
{
    return words.join(QLatin1Char(' '));
}

// The words completion offers after an option.
QString optionCase(const Option &o)
{
    QString reply;
    switch (o.values) {
    case Option::Values::None:
        return QString();
    case Option::Values::Words:
        reply = QStringLiteral("_kestrune_cli_words \"%1\"; return").arg(QLatin1String(o.words));
        break;
    case Option::Values::Port: {
        QStringList ports;
        for (int n = 1; n <= kPortCount; ++n)
            ports << QStringLiteral("COM%1").arg(n);
        reply = QStringLiteral("if [[ $cur == */* ]]; then _kestrune_cli_files -f; "
                               "else _kestrune_cli_words \"%1\"; fi; return")
                    .arg(wordsOf(ports));
        break;
    }
    case Option::Values::Directory:
        reply = QStringLiteral("_kestrune_cli_files -d; return");
        break;
    }
    return QStringLiteral("        --%1) %2 ;;\n").arg(QString::fromLatin1(o.names).section(QLatin1Char(','), -1), reply);
}

// What a command's arguments offer: its literal words (on, off), files for a
// FILE, nothing for other placeholders (BYTE, NEW, FROM). A command that takes
// any number of arguments offers them after each one.
QString argumentCase(const Command &c)
{
    const QString arguments = QString::fromLatin1(c.arguments);
    QString pattern = QStringLiteral("\"%1\"").arg(QLatin1String(c.name));
    if (c.maxArguments < 0)
        pattern += QStringLiteral("|\"%1 \"*").arg(QLatin1String(c.name));
    QStringList literal;
    bool file = false;
    for (const QString &token : arguments.split(QRegularExpression(QStringLiteral("[ |\\[\\]]+")), Qt::SkipEmptyParts)) {
        if (token == QLatin1String("FILE"))
            file = true;
        else if (QRegularExpression(QStringLiteral("^[a-z]+$")).match(token).hasMatch())
            literal << token;
    }
    if (!file && literal.isEmpty())
        return QString();
    const QString reply = file ? QStringLiteral("_kestrune_cli_files -f")
                               : QStringLiteral("_kestrune_cli_words \"%1\"").arg(wordsOf(literal));
    return QStringLiteral("        %1) %2 ;;\n").arg(pattern, reply);
}

// The script; %1 the cases after an option, %2 the options that take a
// value, %3 every option, %4 the commands' first words, %5 the cases after a
// command.
const char kScript[] = R"(# bash completion for kestrune-cli                        -*- shell-script -*-
# Made by kestrune-cli from its tables of options and commands
# (kestrune-cli --bash-completion); do not edit.

_kestrune_cli_words()
{
    local IFS=$' \t\n'
    COMPREPLY=($(compgen -W "$1" -- "$cur"))
}

_kestrune_cli_files()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen "$1" -- "$cur"))
}

_kestrune_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
%1    esac

    # The command (and its sub-command): the first words that are
    # neither options nor their values.
    local i command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            %2) ((i++)) ;;
            -*) ;;
            *) command="${command:+$command }${COMP_WORDS[i]}" ;;
        esac
    done
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            _kestrune_cli_words "%3"
        else
            _kestrune_cli_words "%4"
        fi
        return
    fi
    case $command in
%5    esac
}
complete -F _kestrune_cli kestrune-cli
)";

// The cases after an option; options whose values are not offered share one.
QString optionCases()
{
    QString out;
    QStringList silent;
    for (const Option &o : options()) {
        if (o.value && o.values == Option::Values::None)
            silent << QStringLiteral("--") + QString::fromLatin1(o.names).section(QLatin1Char(','), -1);
        else if (o.value)
            out += optionCase(o);
    }
    if (!silent.isEmpty())
        out += QStringLiteral("        %1) return ;;\n").arg(silent.join(QLatin1Char('|')));
    return out;
}

// The cases after a command: a group's sub-commands, then each command's words.
QString commandCases(QStringList *firstWords)
{
    QStringList cases;
    QMap<QString, QStringList> subs;
    for (const Command &c : commands()) {
        const QString name = QString::fromLatin1(c.name);
        const QString word = name.section(QLatin1Char(' '), 0, 0);
        if (!firstWords->contains(word))
            *firstWords << word;
        if (name.contains(QLatin1Char(' ')))
            subs[word] << name.section(QLatin1Char(' '), 1, 1);
        cases << argumentCase(c);
    }
    for (auto it = subs.cbegin(); it != subs.cend(); ++it)
        cases.prepend(QStringLiteral("        %1) _kestrune_cli_words \"%2\" ;;\n").arg(it.key(), wordsOf(*it)));
    return cases.join(QString());
}

} // namespace

QString bashCompletion()
{
    QStringList valued, flags, firstWords;
    for (const Option &o : options()) {
        for (const QString &n : QString::fromLatin1(o.names).split(QLatin1Char(',')))
            (o.value ? valued : flags) << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    }
    const QString cases = commandCases(&firstWords);
    return QString::fromLatin1(kScript)
        .arg(optionCases(), valued.join(QLatin1Char('|')), wordsOf(valued + flags), wordsOf(firstWords), cases);
}

} // namespace cli
