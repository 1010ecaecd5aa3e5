#!/usr/bin/env python3
"""mmsctl's completion scripts, run in the shells they are for, against the help
of the mmsctl built here, so that their commands, options and keys cannot drift
from the program's.

usage: completion_test.py bash|zsh MMSCTL

bash: bash_completion and the script are sourced, COMP_WORDS and COMP_CWORD set
as readline splits the line, the function called and COMPREPLY printed. zsh: an
interactive zsh on a pseudo-terminal with compinit; a wrapper of compadd writes
down every match the completion adds. A stub mmsctl first on PATH lists the
ports; other cases run the real one.
"""
import json
import os
import pathlib
import pty
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / 'packaging' / 'man'))
import help_pages  # noqa: E402

BASH_SCRIPT = ROOT / 'packaging' / 'completion' / 'mmsctl.bash'
ZSH_DIR = ROOT / 'packaging' / 'completion'
BASH_COMPLETION = pathlib.Path('/usr/share/bash-completion/bash_completion')

# What the stub lists: adapters with and without a serial number, a port without an adapter.
PORTS = [
    {'port': '/dev/ttyUSB0', 'description': 'FTDI FT232R USB UART A12345',
     'usb': {'vid': '0403', 'pid': '6001', 'serial': 'A12345', 'manufacturer': 'FTDI', 'product': 'FT232R USB UART'}},
    {'port': '/dev/serial/by-id/usb-Prolific_PL2303_B67890-if00-port0', 'description': 'Prolific PL2303 B67890',
     'usb': {'vid': '067b', 'pid': '2303', 'serial': 'B67890', 'manufacturer': 'Prolific', 'product': 'PL2303'}},
    {'port': '/dev/ttyACM0', 'description': 'CDC ACM',
     'usb': {'vid': '2341', 'pid': '0043', 'serial': None, 'manufacturer': None, 'product': None}},
    {'port': '/dev/ttyS0', 'description': None, 'usb': None},
]


# The beginnings of a device server's name, offered beside the ports.
SCHEMES = ['rfc2217://', 'socket://']


def port_words(listing):
    """What --port should offer for a `ports --json` listing: the names, usb:SERIAL, the schemes."""
    words = [p['port'] for p in listing]
    return words + [f"usb:{p['usb']['serial']}" for p in listing if p['usb'] and p['usb']['serial']] + SCHEMES


class Scene:
    """A folder to complete in (profiles, another file, a folder) and two PATHs:
    one whose mmsctl is a stub that lists PORTS, one whose mmsctl is the real one."""

    def __init__(self, mmsctl):
        self.tmp = tempfile.TemporaryDirectory(prefix='mms-completion-')
        base = pathlib.Path(self.tmp.name)
        self.work = base / 'work'
        (self.work / 'units').mkdir(parents=True)
        for name in ('line3.json', 'old.json', 'notes.txt'):
            (self.work / name).write_text('{}\n')
        stub = base / 'stub' / 'mmsctl'
        stub.parent.mkdir()
        (base / 'ports.json').write_text(json.dumps(PORTS, indent=2) + '\n')
        stub.write_text('#!/bin/sh\n'
                        f'[ "$*" = "ports --json" ] && exec cat {shlex.quote(str(base / "ports.json"))}\n'
                        f'exec {shlex.quote(mmsctl)} "$@"\n')
        stub.chmod(0o755)
        real = base / 'real' / 'mmsctl'
        real.parent.mkdir()
        real.symlink_to(os.path.abspath(mmsctl))
        self.stub_path = f'{stub.parent}:{os.environ["PATH"]}'
        self.real_path = f'{real.parent}:{os.environ["PATH"]}'
        self.home = base

    def env(self, path):
        env = {k: v for k, v in os.environ.items() if not k.startswith('LC_') and k not in ('LANG', 'LANGUAGE')}
        env.update(PATH=path, HOME=str(self.home), LC_ALL='C.UTF-8', TERM='dumb')
        return env


def cases(h):
    """(line as typed, the words it should complete to, shells) from the help's own lists."""
    commands = list(h.commands)
    common = [o for o in help_pages.common_options(h) if o.startswith('--')]
    keys = help_pages.set_keys(h)
    key_words = [k + '=' for k in keys]
    profiles = ['line3.json', 'old.json', 'units']
    yield 'mmsctl ', commands, 'bash zsh'
    yield 'mmsctl s', ['save', 'set', 'show', 'station'], 'bash zsh'
    yield 'mmsctl --quiet s', [c for c in commands if c.startswith('s')], 'bash zsh'
    yield 'mmsctl --', common, 'bash zsh'
    yield 'mmsctl show --p', ['--port'], 'bash zsh'
    for c in h.pages:
        yield f'mmsctl {c} --', common + help_pages.command_options(h, c), 'bash zsh'
    yield 'mmsctl help ', commands, 'bash zsh'
    yield 'mmsctl help show ', [], 'bash zsh'
    yield 'mmsctl --lang ', ['en', 'zh'], 'bash zsh'
    yield 'mmsctl show --lang=', ['--lang=en', '--lang=zh'], 'bash zsh'
    yield 'mmsctl show --port ', port_words(PORTS), 'bash zsh'
    yield 'mmsctl apply --port /dev/ttyUSB0 --port usb:', ['usb:A12345', 'usb:B67890'], 'bash zsh'
    yield 'mmsctl station --port=usb:A', ['--port=usb:A12345'], 'bash zsh'
    yield 'mmsctl history --port /dev/tty', ['/dev/ttyUSB0', '/dev/ttyACM0', '/dev/ttyS0'], 'bash zsh'
    yield 'mmsctl show --port r', ['rfc2217://'], 'bash zsh'
    yield 'mmsctl show --port rfc2217:', ['rfc2217://'], 'bash zsh'
    yield 'mmsctl apply --port COM3 --port=so', ['--port=socket://'], 'bash zsh'
    # The host and its port are the user's to type.
    yield 'mmsctl station --port rfc2217://', [], 'bash zsh'
    yield 'mmsctl diff --port socket://192.0.2.10:40', [], 'bash zsh'
    yield 'mmsctl set --port COM3 ', key_words, 'bash zsh'
    yield 'mmsctl set --port COM3 COM4.baud=19200 timeout=5 ', [k for k in key_words if k not in ('COM4.baud=', 'timeout=')], 'bash zsh'
    yield 'mmsctl set --port COM3 COM2.p', ['COM2.parity='], 'bash zsh'
    for key in ('COM1.baud', 'COM5.parity'):
        yield f'mmsctl set --port COM3 {key}=', [f'{key}={v}' for v in keys[key]], 'bash zsh'
    yield 'mmsctl set --port COM3 COM2.parity=e', ['COM2.parity=even'], 'bash zsh'
    yield 'mmsctl set --port COM3 timeout=', [], 'bash zsh'
    yield 'mmsctl save --port COM3 ', ['line3.json', 'notes.txt', 'old.json', 'units'], 'bash zsh'
    yield 'mmsctl apply --port COM3 ', profiles, 'bash zsh'
    # Once the file is given, bash offers nothing more; zsh, as always, the options still allowed.
    yield 'mmsctl apply --port COM3 line3.json ', [], 'bash'
    yield 'mmsctl apply --port COM3 line3.json ', common + help_pages.command_options(h, 'apply'), 'zsh'
    yield 'mmsctl station --port COM3 --count 5 ', profiles, 'bash zsh'
    yield 'mmsctl diff ', profiles, 'bash zsh'
    yield 'mmsctl diff --port COM3 ', profiles, 'bash zsh'
    # zsh's _arguments cannot count a --port as one of two sources.
    yield 'mmsctl diff --port COM3 --port COM4 ', [], 'bash'
    yield 'mmsctl --record ', ['line3.json', 'notes.txt', 'old.json', 'units'], 'bash zsh'
    yield 'mmsctl history --last ', [], 'bash zsh'


def full_words(line, replies, breaks):
    """Replies as whole words: readline replaced only what follows the word's last break character."""
    token = '' if line[-1:].isspace() else line.split()[-1]
    cut = max((i for i, ch in enumerate(token) if ch in breaks), default=-1)
    return [token[:cut + 1] + r for r in replies]


class Bash:
    def __init__(self, scene):
        self.scene = scene
        self.breaks = subprocess.run(['bash', '-c', 'printf %s "$COMP_WORDBREAKS"'],
                                     capture_output=True, text=True).stdout

    def split(self, line):
        """COMP_WORDS and COMP_CWORD as bash makes them: a run of break characters is a word of its own."""
        words, word, kind = [], '', None
        for ch in line:
            new = None if ch.isspace() else ('break' if ch in self.breaks else 'word')
            if new != kind and word:
                words.append(word)
                word = ''
            kind = new
            if new:
                word += ch
        if word:
            words.append(word)
        if not line or line[-1].isspace():
            words.append('')
        return words, len(words) - 1

    def complete(self, line, path=None):
        words, cword = self.split(line)
        script = '\n'.join([
            f'source {shlex.quote(str(BASH_COMPLETION))}',
            f'source {shlex.quote(str(BASH_SCRIPT))}',
            # Outside a completion compopt would fail; what it was asked is written down instead.
            'compopt() { printf "compopt %s\\n" "$*" >&2; }',
            f'COMP_LINE={shlex.quote(line)}; COMP_POINT=${{#COMP_LINE}}',
            f'COMP_WORDS=({" ".join(shlex.quote(w) for w in words)}); COMP_CWORD={cword}',
            '_mmsctl mmsctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"',
            'printf "%s\\n" "${COMPREPLY[@]}"',
        ])
        done = subprocess.run(['bash', '-c', script], capture_output=True, text=True, timeout=120,
                              cwd=self.scene.work, env=self.scene.env(path or self.scene.stub_path))
        errors = [l for l in done.stderr.splitlines() if not l.startswith('compopt ')]
        if done.returncode != 0 or errors:
            raise AssertionError(f'bash completion of {line!r} failed ({done.returncode}): {done.stderr}')
        replies = [r for r in done.stdout.split('\n') if r]
        return full_words(line, replies, self.breaks), done.stderr


class Zsh:
    """One interactive zsh for all cases; Tab runs the completion, then writes an end mark."""

    def __init__(self, scene):
        self.scene = scene
        self.capture = pathlib.Path(scene.tmp.name) / 'matches'
        self.capture.write_text('')
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(scene.work)
            os.execvpe('zsh', ['zsh', '-f', '-i'], scene.env(scene.stub_path))
        self.output = b''
        self.marks = 0
        cap = shlex.quote(str(self.capture))
        self.type(f'''PS1='' RPS1='' PS2=''
unsetopt autolist listambiguous beep
fpath=({shlex.quote(str(ZSH_DIR))} $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {{
  local -a __o __P __S __hits
  zparseopts -E O:=__o A:=__o D:=__o P:=__P S:=__S
  if (( $#__o )); then builtin compadd "$@"; return; fi
  builtin compadd -O __hits "$@"
  (( $#__hits )) && print -rl -- ${{IPREFIX}}${{__P[2]}}${{^__hits}}${{__S[2]}} >> {cap}
  builtin compadd "$@"
}}
_t_complete() {{ zle complete-word; print -r -- "<<line>>$BUFFER" >> {cap}; print -r -- '<<end>>' >> {cap} }}
zle -N _t_complete
bindkey '^I' _t_complete
''')
        self.settle()

    def type(self, text):
        os.write(self.fd, text.encode())

    def read_until(self, mark, what):
        deadline = time.monotonic() + 120  # generous: only a hung shell takes this long
        while mark.encode() not in self.output:
            if time.monotonic() > deadline:
                raise AssertionError(f'zsh did not finish {what}; it printed:\n'
                                     + self.output[-2000:].decode('utf-8', 'replace'))
            if select.select([self.fd], [], [], 0.5)[0]:
                try:
                    self.output += os.read(self.fd, 65536)
                except OSError:
                    raise AssertionError('zsh ended: ' + self.output[-2000:].decode('utf-8', 'replace'))

    def settle(self):
        """Waits until zsh has run everything typed so far; what it printed meanwhile."""
        self.marks += 1
        start = len(self.output)
        self.type(f'\x15print -r -- MARK-$(({self.marks}))-\n')
        self.read_until(f'MARK-{self.marks}-\r', 'what was typed')
        return self.output[start:].decode('utf-8', 'replace')

    def complete(self, line, path=None):
        """The matches, and the line as the completion left it."""
        if path is not None:
            self.type(f'PATH={shlex.quote(path)}\n')
        self.settle()
        self.capture.write_text('')
        self.type(line + '\t')
        deadline = time.monotonic() + 120
        while '<<end>>' not in self.capture.read_text():
            if time.monotonic() > deadline:
                raise AssertionError(f'zsh did not complete {line!r}: ' + self.output[-2000:].decode('utf-8', 'replace'))
            time.sleep(0.05)
        printed = self.settle()
        if path is not None:
            self.type(f'PATH={shlex.quote(self.scene.stub_path)}\n')
        errors = [l for l in printed.splitlines() if 'mmsctl' in l and ('not found' in l or 'error' in l)
                  or l.startswith(('zsh:', '_mmsctl', '_arguments'))]
        if errors:
            raise AssertionError(f'zsh completing {line!r} printed errors: {errors}')
        captured = self.capture.read_text().split('\n')
        matches = [m for m in captured if m and m != '<<end>>' and not m.startswith('<<line>>')]
        line_left = next((m[len('<<line>>'):] for m in captured if m.startswith('<<line>>')), '')
        # A folder comes with its '/'; a scheme's '//' is its own.
        return [m if m.endswith('//') else m.rstrip('/') for m in matches], line_left

    def close(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


class CompletionTest(unittest.TestCase):
    shell = None
    mmsctl = None

    @classmethod
    def setUpClass(cls):
        cls.help = help_pages.read(cls.mmsctl)
        cls.scene = Scene(cls.mmsctl)
        cls.runner = Bash(cls.scene) if cls.shell == 'bash' else Zsh(cls.scene)

    @classmethod
    def tearDownClass(cls):
        if cls.shell == 'zsh':
            cls.runner.close()
        cls.scene.tmp.cleanup()

    def check(self, line, expected, path=None):
        got, _ = self.runner.complete(line, path)
        # bash must not offer a word twice; zsh may add one match in two groups.
        if self.shell == 'bash':
            self.assertEqual(sorted(got), sorted(expected), f'completing {line!r}')
        else:
            self.assertEqual(sorted(set(got)), sorted(set(expected)), f'completing {line!r}')

    def test_lines(self):
        for line, expected, shells in cases(self.help):
            if self.shell in shells.split():
                with self.subTest(line=line):
                    self.check(line, expected)

    def test_ports_of_the_real_program(self):
        """--port offers what the real `mmsctl ports --json` lists on this machine."""
        listing = json.loads(subprocess.run([self.mmsctl, 'ports', '--json'], capture_output=True,
                                            text=True, check=True).stdout)
        self.check('mmsctl show --port ', port_words(listing), path=self.scene.real_path)

    def test_a_scheme_takes_its_host_without_a_blank(self):
        """rfc2217:// is completed as far as the scheme goes, and no blank may follow it."""
        # A port still ends its word.
        for typed, word, blank in (('rf', 'rfc2217://', ''), ('/dev/ttyA', '/dev/ttyACM0', ' ')):
            with self.subTest(typed=typed):
                got, said = self.runner.complete('mmsctl show --port ' + typed)
                self.assertEqual(got, [word])
                if self.shell == 'bash':
                    self.assertEqual('compopt -o nospace' in said, not blank)
                else:
                    self.assertEqual(said, 'mmsctl show --port ' + word + blank)

    def test_keys_keep_their_equals_sign(self):
        """A key is offered with its '=', and no blank may follow it."""
        got, said = self.runner.complete('mmsctl set --port COM3 COM1.b')
        self.assertEqual(got, ['COM1.baud='])
        if self.shell == 'bash':
            self.assertIn('compopt -o nospace', said)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('bash', 'zsh'):
        sys.exit(__doc__.strip())
    shell, mmsctl = sys.argv[1:]
    missing = [t for t in (shell, 'timeout') if not shutil.which(t)]
    if shell == 'bash' and not BASH_COMPLETION.exists():
        missing.append(str(BASH_COMPLETION) + ' (package bash-completion)')
    if missing:
        sys.exit(f'completion_test: missing {", ".join(missing)}; run scripts/setup.sh')
    if shell == 'zsh':
        syntax = subprocess.run(['zsh', '-n', str(ZSH_DIR / '_mmsctl')], capture_output=True, text=True)
        if syntax.returncode != 0:
            sys.exit(f'completion_test: _mmsctl is no valid zsh: {syntax.stderr}')
    CompletionTest.shell, CompletionTest.mmsctl = shell, mmsctl
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(CompletionTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == '__main__':
    main()
