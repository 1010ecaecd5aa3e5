#!/usr/bin/env python3
"""Writes the man page mmsctl(1) from the built program's own help, so that the
help and the page cannot drift apart.

usage: make-manpage.py MMSCTL OUT

The help is read in English whatever the locale. The page's date is
SOURCE_DATE_EPOCH (UTC) when set, else the time of the last commit; never the
day it is made, so that a release built twice is the same.
"""
import datetime
import os
import pathlib
import re
import subprocess
import sys

import help_pages

PROGRAM = 'mmsctl'
# An example's width: what an 80-column terminal leaves beside the indentation.
EXAMPLE_WIDTH = 68
PLACEHOLDER = re.compile(r'[A-Z][A-Z0-9_]*(=[A-Z][A-Z0-9_]*)?')

# The page's own words: what the help leaves to the man page (where things are,
# what a profile holds). Each is checked against the help where the help says
# it too, so that neither can change alone.
HISTORY_DEFAULT = '~/.local/state/mmsctl/history.jsonl'


def profile_example(keys):
    """A profile as show --json prints one, its values from set's own lists."""
    chosen = {i: ('19200', 'even') if i == 4 else ('9600', 'none') for i in range(1, 6)}
    for i, (baud, parity) in chosen.items():
        if baud not in keys[f'COM{i}.baud'] or parity not in keys[f'COM{i}.parity']:
            fail(f'set no longer takes baud {baud} or parity {parity}; choose others for the profile in FILES')
    ports = ',\n'.join(f'    "COM{i}": {{"baud": {b}, "parity": "{p}"}}' for i, (b, p) in chosen.items())
    return ('{\n  "schema": "mms-profile/1",\n  "firmware": "MMS-V1.23",\n  "ports": {\n' + ports +
            '\n  },\n  "timeout_ms": 500,\n  "poll_ms": 100\n}')


def fail(message):
    sys.exit(f'make-manpage: {message}')


# ---- roff text

def _word(word):
    # A hyphen inside a plain word stays a hyphen; in options, paths and names it
    # is a minus sign, so that what is copied from the page can be typed.
    plain = not re.search(r'[/=_\\]', word) and not word.lstrip('(["\'').startswith('-')
    out = []
    for i, ch in enumerate(word):
        if ch == '\\':
            out.append('\\e')
        elif ch == '-':
            inside = plain and 0 < i < len(word) - 1 and word[i - 1].isalpha() and word[i + 1].isalpha()
            out.append('-' if inside else '\\-')
        elif ord(ch) > 126:
            out.append(f'\\[u{ord(ch):04X}]')
        else:
            out.append(ch)
    return ''.join(out)


def esc(text):
    return ''.join(part if part.isspace() else _word(part) for part in re.split(r'(\s+)', text) if part)


def bold(text):
    return f'\\fB{esc(text)}\\fR'


def italic(text):
    return f'\\fI{esc(text)}\\fR'


def line(text):
    """A text line that roff cannot take for a request."""
    return '\\&' + text if text[:1] in ('.', "'") else text


def inline(text, placeholders):
    """Prose: options in bold, the help's placeholders (PORT, FILE) in italics."""
    names = '|'.join(re.escape(p) for p in sorted(placeholders, key=len, reverse=True))
    pattern = re.compile(r'(?<![\w/.-])(--?[A-Za-z][\w-]*)' + (rf'|\b({names})\b' if names else ''))
    out, at = [], 0
    for m in pattern.finditer(text):
        out.append(esc(text[at:m.start()]))
        out.append(bold(m.group(1)) if m.group(1) else italic(m.group(2)))
        at = m.end()
    out.append(esc(text[at:]))
    return ''.join(out)


def prose(text, placeholders):
    return [line(inline(t.strip(), placeholders)) for t in text.split('\n') if t.strip()]


def literal(word, placeholders):
    """A word of a synopsis or a list's term: placeholders in italics, alternatives
    (en|zh) and everything else to be typed as it stands in bold."""
    m = re.fullmatch(r'(\[*)(.*?)((?:\.\.\.)?\]*(?:\.\.\.)?[,;]?)', word)
    before, core, after = m.groups()
    if not core or core == '...':
        shown = esc(core)
    elif core in placeholders or PLACEHOLDER.fullmatch(core):
        shown = italic(core)
    else:
        shown = '|'.join(bold(part) for part in core.split('|'))
    return esc(before) + shown + esc(after)


def synopsis(text, placeholders):
    return line(' '.join(literal(w, placeholders) for w in text.split()))


# ---- the page

def placeholders_of(help_):
    found = set()
    for blocks in [help_.top, *help_.pages.values()]:
        for b in blocks:
            words = [w for l in b.lines for w in l.split()] if b.kind == 'usage' else []
            if b.kind == 'list' and b.heading.startswith('Options'):
                words = [w for e in b.entries if e.kind == 'item' for w in e.term.split()]
            for w in words:
                core = re.sub(r'[\[\].,]', '', w)
                if PLACEHOLDER.fullmatch(core):
                    found.add(core)
                    found.update(core.split('='))
    return found


def common_tail(pages):
    """The last blocks every command's page ends with (the reminder of the common options)."""
    tails = [blocks[-1] for blocks in pages.values()]
    return tails[0] if len(tails) > 1 and all(t == tails[0] for t in tails) else None


def render_list(entries, ph, out):
    for e in entries:
        if e.kind == 'item':
            out += ['.TP', line(' '.join(literal(w, ph) for w in e.term.split()))] + prose(e.text, ph)
        elif e.kind == 'prose':
            out += ['.PP'] + prose(e.text, ph)
        else:
            out += ['.PP', line(esc(e.text))]


def render_blocks(blocks, ph, out, skip=()):
    for b in blocks:
        if b in skip or (b.kind == 'list' and b.heading == 'Examples'):
            continue
        if b.kind == 'usage':
            out.append('.PP')
            out += sum(([synopsis(u, ph), '.br'] for u in b.lines), [])[:-1]
        elif b.kind == 'paragraph':
            out += ['.PP'] + prose('\n'.join(b.lines), ph)
        else:
            out += ['.PP', line(esc(b.heading + ':'))]
            render_list(b.entries, ph, out)


def shell_lines(command, width=EXAMPLE_WIDTH):
    """A command too long for the page, continued as the shell continues it."""
    lines = []
    while len(command) > width and ' ' in command[:width - 1]:
        cut = command.rindex(' ', 0, width - 1)
        lines.append(command[:cut] + ' \\')
        command = '    ' + command[cut + 1:]
    return lines + [command]


def page_date():
    epoch = os.environ.get('SOURCE_DATE_EPOCH')
    if not epoch:
        here = pathlib.Path(__file__).resolve().parent
        done = subprocess.run(['git', '-C', str(here), 'log', '-1', '--format=%ct'], capture_output=True, text=True)
        epoch = done.stdout.strip()
        if done.returncode != 0 or not epoch:
            fail('no SOURCE_DATE_EPOCH and no commit to take the date from: set SOURCE_DATE_EPOCH')
    try:
        return datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime('%Y-%m-%d')
    except (ValueError, OverflowError):
        fail(f'SOURCE_DATE_EPOCH is {epoch!r}, not a time in seconds')


def check_help(help_):
    """What the page says beyond the help must still agree with the help."""
    top = '\n'.join(l for b in help_.top for l in b.lines)
    for said in ('$MMS_HISTORY', HISTORY_DEFAULT):
        if said not in top:
            fail(f'the help no longer names {said}; update FILES and ENVIRONMENT in {__file__}')
    keys = help_pages.set_keys(help_)
    wanted = {f'COM{i}.{k}' for i in range(1, 6) for k in ('baud', 'parity')} | {'timeout', 'poll'}
    if set(keys) != wanted:
        fail(f"set's keys are now {sorted(keys)}; update the profile's description in {__file__}")
    if help_pages.common_options(help_)[:1] != ['--lang']:
        fail(f'the help no longer has --lang first among the common options; update ENVIRONMENT in {__file__}')


def manpage(help_, date):
    ph = placeholders_of(help_)
    top = help_.top
    usage = [b for b in top if b.kind == 'usage']
    paragraphs = [b for b in top if b.kind == 'paragraph']
    if not usage or not paragraphs:
        fail('the help has no usage line or no description')
    commands = help_pages.heading(top, 'Commands')
    options = help_pages.heading(top, 'Options')
    exits = help_pages.heading(top, 'Exit status')
    # NAME: the first sentence of the description, without what it explains in brackets.
    summary = re.sub(r'\s*\([^)]*\)', '', ' '.join(paragraphs[0].lines)).rstrip('.')
    summary = summary[0].lower() + summary[1:]

    out = [
        f'.\\" mmsctl(1), made by packaging/man/make-manpage.py from the help of mmsctl {help_.version}.',
        '.\\" Change the help (src/cli/help.cpp), not this file.',
        f'.TH MMSCTL 1 {date} "{PROGRAM} {esc(help_.version)}" "User Commands"',
        # Paths and options must not be split by hyphenation, nor prose stretched around them.
        '.nh',
        '.ad l',
        '.SH NAME',
        f'{PROGRAM} \\- {esc(summary)}',
        '.SH SYNOPSIS',
        '.nf',
    ]
    out += [synopsis(u, ph) for b in usage for u in b.lines]
    for name, blocks in help_.pages.items():
        out += [synopsis(u, ph) for b in blocks if b.kind == 'usage' for u in b.lines]
    out += ['.fi', '.SH DESCRIPTION']
    render_blocks(top, ph, out, skip=[*usage, commands, options, exits])

    out += ['.SH COMMANDS']
    tail = common_tail(help_.pages)
    if tail is not None:
        out += ['.PP', f'Every command also takes the options under {bold("OPTIONS")} below.']
    for e in commands.entries:
        if e.kind != 'item':
            continue
        if not re.fullmatch(r'[a-z][a-z-]*', e.term):
            fail(f'{e.term!r} in the command list is no command name')
        out.append(f'.SS {e.term}')
        if e.term in help_.pages:
            render_blocks(help_.pages[e.term], ph, out, skip=[tail])
        else:
            out += ['.PP'] + prose(e.text[0].upper() + e.text[1:] + '.', ph)

    out += ['.SH OPTIONS']
    render_list(options.entries, ph, out)
    out += ['.SH "EXIT STATUS"']
    render_list(exits.entries, ph, out)

    out += [
        '.SH ENVIRONMENT',
        '.TP',
        f'{bold("LC_ALL")}, {bold("LC_MESSAGES")}, {bold("LANG")}',
        'The first of them that is set and not empty chooses the language of messages and help:',
        f'Chinese when it begins with {bold("zh")}, English otherwise. {bold("--lang")} overrides it.',
        '.TP',
        bold('MMS_HISTORY'),
        'The history file, instead of the default; set and empty, no writes are recorded.',
        '.TP',
        bold('XDG_STATE_HOME'),
        f'Unless {bold("MMS_HISTORY")} is set, the history file is',
        f'{italic("$XDG_STATE_HOME")}{esc("/mmsctl/history.jsonl")}; when it is not set, or no absolute path,',
        f'{esc(HISTORY_DEFAULT)}.',
        '.TP',
        bold('HOME'),
        f'The home folder in {esc(HISTORY_DEFAULT)}; when it is not set, the one the password database gives the user.',
        '.SH FILES',
        '.TP',
        italic(HISTORY_DEFAULT),
        'The history of writes: one JSON object per line for every write to an instrument, by',
        f'{bold(PROGRAM)} and by the window program; {bold(PROGRAM + " history")} lists them.',
        f'{bold("--record")} and {bold("--no-record")} choose otherwise for one run.',
        '.TP',
        f'{italic("FILE")}, a profile',
        f'What {bold("save")} writes and {bold("apply")}, {bold("diff")} and {bold("station")} read:',
        f'UTF-8 JSON, one object, as {bold("show --json")} prints it. All five ports are',
        f'required; the values are those {bold("set")} takes (see its keys), the times in milliseconds;',
        f'{bold("firmware")} is ignored on reading. Anything unknown, missing or out of range is',
        'refused with a message that names the field, before any port is opened.',
        '.RS',
        '.PP',
        '.nf',
    ] + [line(esc(l)) for l in profile_example(help_pages.set_keys(help_)).split('\n')] + ['.fi', '.RE']

    out += ['.SH EXAMPLES']
    for e in commands.entries:
        blocks = help_.pages.get(e.term, [])
        examples = [x.text for b in blocks if b.kind == 'list' and b.heading == 'Examples'
                    for x in b.entries if x.kind == 'example']
        if examples:
            out += ['.PP', '.RS 4', '.nf'] + [line(esc(l)) for x in examples for l in shell_lines(x)] + ['.fi', '.RE']

    out += [
        '.SH "SEE ALSO"',
        f'{bold(PROGRAM + " help")} and {bold(PROGRAM + " help")} {italic("COMMAND")} print the help this page is made of,',
        f'also in Chinese ({bold("--lang zh")}).',
    ]
    return '\n'.join(out) + '\n'


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    mmsctl, target = sys.argv[1:]
    try:
        help_ = help_pages.read(mmsctl)
        check_help(help_)
    except help_pages.HelpError as e:
        fail(str(e))
    text = manpage(help_, page_date())
    pathlib.Path(target).write_text(text, encoding='ascii')


if __name__ == '__main__':
    main()
