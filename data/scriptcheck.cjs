// Vantrel's script check. Says {"ready": true} once started, then reads one
// request a line on standard input,
// {"id": N, "pieces": [{"kind": "classic"|"module"|"function"|"json", "text": "..."}]},
// and answers each with one line, {"id": N, "ms": T, "results": [null | error]}, where an
// error is {"line": L, "column": C, "length": K, "message": "SyntaxError: ..."}: L from 1,
// C from 0 in UTF-16 units (-1 where the engine gave no column), lines ending as
// JavaScript ends them. Every piece is compiled, never run.
'use strict';

const vm = require('vm');
const readline = require('readline');
const { spawnSync } = require('child_process');

const FILE = 'snippet';
// node --check's own limit, within the two seconds Vantrel gives a check.
const CHECK_MS = 1500;

// Node's own helper that puts a parse error's line and carets into its stack,
// as it does for scripts; reachable with --expose-internals, which Vantrel
// passes. Without it a failing module goes to node --check instead.
let decorateErrorStack = null;
try {
    decorateErrorStack = require('internal/util').decorateErrorStack;
} catch (error) {
    decorateErrorStack = null;
}

// Node prints the failing line and a row of carets under the token in the
// error's stack: "FILE:LINE", the line, the carets. The row stops at the
// line's first NUL and after 1,020 columns, so it is read only where neither
// applies (settled, below).
const CARET_LIMIT = 1020;

function fromStack(stack, head) {
    const lines = String(stack).split('\n');
    const at = lines.findIndex((l) => l.startsWith(head + ':'));
    if (at < 0)
        return null;
    const line = Number(lines[at].slice(head.length + 1)) || 1;
    const carets = lines[at + 2] || '';
    const first = carets.indexOf('^');
    if (first < 0)
        return { line, column: -1, length: 0 };
    let last = first;
    while (carets[last] === '^')
        last++;
    return { line, column: first, length: last - first };
}

// The error's column as the carets gave it, where they can be trusted;
// otherwise found again another way: with the NULs, which no token holds
// either way, replaced; or by the inspector, which has no column limit.
// Where neither gives it, the line alone (column -1): never a wrong column.
function settled(text, where, message, again) {
    const line = lineText(text, where.line);
    if (line === null)
        return where;
    const hasNul = line.includes('\0');
    if (where.column >= 0 && !hasNul) {
        if (where.column + where.length >= CARET_LIMIT) // the row was cut short
            where.length = Math.max(where.length, tokenLength(line, where.column));
        return where;
    }
    if (hasNul) {
        const other = again.compile(text.replace(/\0/g, '\u0001'));
        if (other && other.line === where.line && other.column >= 0
            && other.message === message.replace(/\0/g, '\u0001'))
            return Object.assign(where, { column: other.column, length: other.length });
    }
    const inspected = again.inspect ? again.inspect(text) : null;
    if (inspected && inspected.line === where.line && inspected.message === message)
        return Object.assign(where, { column: inspected.column,
                                      length: tokenLength(line, inspected.column) });
    return Object.assign(where, { column: -1, length: 0 });
}

function tokenLength(line, column) {
    if (column >= line.length)
        return 0;
    const word = /^[\p{ID_Continue}$\u200c\u200d]+/u.exec(line.slice(column));
    return word ? word[0].length : 1;
}

// The line, lines ending as JavaScript ends them; null past the text.
function lineText(text, line) {
    const start = lineStart(text, line);
    if (start < 0)
        return null;
    const end = /\r\n|[\n\r\u2028\u2029]/g;
    end.lastIndex = start;
    const found = end.exec(text);
    return text.slice(start, found ? found.index : text.length);
}

// The position of a script's syntax error as the engine's inspector gives
// it, with no column limit; null where node has no inspector.
let session = null;
function inspectScript(source) {
    try {
        if (!session) {
            const inspector = require('inspector');
            session = new inspector.Session();
            session.connect();
            session.post('Runtime.enable');
        }
        let details = null;
        // Answered at once: the session is in this thread.
        session.post('Runtime.compileScript', { expression: source, sourceURL: FILE, persistScript: false },
                     (error, result) => { details = !error && result ? result.exceptionDetails : null; });
        if (!details || !details.exception)
            return null;
        return { line: details.lineNumber + 1, column: details.columnNumber,
                 message: String(details.exception.description).split('\n')[0] };
    } catch (error) {
        return null;
    }
}

function described(error, where) {
    const name = error && error.name ? error.name : 'Error';
    const message = error && error.message !== undefined ? error.message : String(error);
    return Object.assign(where, { message: `${name}: ${message}` });
}

function checkClassic(text) {
    try {
        new vm.Script(text, { filename: FILE });
        return null;
    } catch (error) {
        const found = described(error, fromStack(error.stack, FILE) || unplaced());
        return settled(text, found, found.message, { compile: checkClassic, inspect: inspectScript });
    }
}

function unplaced() {
    return { line: 1, column: -1, length: 0 };
}

function checkFunction(text) {
    try {
        // An event handler attribute's body, compiled as the browser does.
        vm.compileFunction(text, ['event'], { filename: FILE });
        return null;
    } catch (error) {
        const found = described(error, fromStack(error.stack, FILE) || unplaced());
        return settled(text, found, found.message, { compile: checkFunction, inspect: inspectBody });
    }
}

// A body's error as the inspector places it in a function around it; one
// that lies outside the body (the body closed the function early) is not
// the body's.
function inspectBody(text) {
    const found = inspectScript('(function (event) {\n' + text + '\n})');
    if (!found || found.line < 2 || found.line > lineCount(text) + 1)
        return null;
    found.line -= 1;
    return found;
}

function lineCount(text) {
    return (text.match(/\r\n|[\n\r\u2028\u2029]/g) || []).length + 1;
}

// The engine's module parser leaves the position out of the error's stack;
// node's helper puts it in. Without the helper: where the same text parsed as
// a strict classic script fails with the same message, that position is the
// module's; otherwise node --check, in a process of its own, prints it.
function checkModule(text) {
    let failure;
    if (typeof vm.SourceTextModule === 'function') {
        try {
            new vm.SourceTextModule(text, { identifier: FILE });
            return null;
        } catch (error) {
            failure = error;
        }
        if (decorateErrorStack) {
            try {
                decorateErrorStack(failure);
            } catch (error) {
                // leaves the stack as it was
            }
            const where = fromStack(failure.stack, FILE);
            if (where) {
                const found = described(failure, where);
                const message = found.message;
                // Found again as a module, or as a strict script where that fails alike.
                const again = { compile: checkModule, inspect: (source) => {
                    const asScript = checkClassic('"use strict";' + source);
                    return asScript && asScript.column >= 0 && asScript.message === message
                        ? unprefixed(asScript) : null;
                } };
                return settled(text, found, message, again);
            }
        }
        const asScript = checkClassic('"use strict";' + text);
        if (asScript && asScript.message === described(failure, {}).message)
            return unprefixed(asScript);
    }
    const checked = spawnSync(process.execPath, ['--no-warnings', '--input-type=module', '--check'],
                              { input: text, encoding: 'utf8', timeout: CHECK_MS, maxBuffer: 1 << 26 });
    // One that did not finish said nothing about the text: the whole answer
    // fails with the cause, rather than guess a place.
    const unfinished = checkUnfinished(checked);
    if (unfinished)
        throw new Error(unfinished);
    if (checked.status === 0 && !failure)
        return null;
    const output = checked.stderr || '';
    const said = /^(\w*Error): (.*)$/m.exec(output);
    const where = fromStack(output, '[stdin]') || unplaced();
    if (where.column >= 0 && (where.column + where.length >= CARET_LIMIT
                              || (lineText(text, where.line) || '').includes('\0')))
        Object.assign(where, { column: -1, length: 0 });
    if (said)
        return Object.assign(where, { message: `${said[1]}: ${said[2]}` });
    return described(failure || new Error('the module could not be checked'), where);
}

// Why node --check gave no verdict on the text; empty when it did (status 0 or 1).
function checkUnfinished(checked) {
    if (checked.error && checked.error.code === 'ETIMEDOUT')
        return `node --check took longer than ${CHECK_MS / 1000} s`;
    // A check that ended before it read all of the text also fails the
    // write; how it ended tells more than the broken pipe.
    const ended = checked.status !== null || checked.signal;
    if (checked.error && !(checked.error.code === 'EPIPE' && ended))
        return `node --check could not run: ${checked.error.message}`;
    if (checked.signal)
        return `node --check ended by ${checked.signal}`;
    if (checked.status !== 0 && checked.status !== 1)
        return `node --check ended with exit status ${checked.status}`;
    return '';
}

// A strict script's error, the directive put before the module taken off again.
function unprefixed(asScript) {
    const directive = '"use strict";'.length;
    if (asScript.line === 1 && asScript.column >= directive)
        asScript.column -= directive;
    return asScript;
}

// JSON.parse decides; the scan below only finds where it stopped, since the
// engine's own message gives no position in every version.
function checkJson(text) {
    try {
        JSON.parse(text);
        return null;
    } catch (error) {
        const stop = jsonStop(text);
        const where = lineAndColumn(text, stop.at);
        return Object.assign(where, { length: stop.at < text.length ? 1 : 0,
                                      message: `SyntaxError: ${stop.message}` });
    }
}

function jsonStop(text) {
    let i = 0;
    const n = text.length;
    const stop = (message) => { throw { at: i, message }; };
    const unexpected = () => stop(i >= n ? 'Unexpected end of JSON input'
                                         : `Unexpected token '${text[i]}' in JSON`);
    const blank = () => { while (i < n && ' \t\n\r'.includes(text[i])) i++; };
    const expect = (c) => { if (text[i] !== c) unexpected(); i++; };
    const string = () => {
        expect('"');
        for (;;) {
            if (i >= n) unexpected();
            const c = text[i];
            if (c === '"') { i++; return; }
            if (c < ' ') stop('Bad control character in string literal in JSON');
            if (c === '\\') {
                i++;
                if (text[i] === 'u') {
                    i++;
                    for (let k = 0; k < 4; k++, i++)
                        if (!/[0-9a-fA-F]/.test(text[i] || '')) unexpected();
                    continue;
                }
                if (!'"\\/bfnrt'.includes(text[i] || 'x')) unexpected();
            }
            i++;
        }
    };
    const numberPattern = /-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/y;
    const number = () => {
        // Read where it stands, however long: no copy, no cut.
        numberPattern.lastIndex = i;
        const m = numberPattern.exec(text);
        if (!m) { if (text[i] === '-') i++; unexpected(); }
        i += m[0].length;
    };
    const value = () => {
        blank();
        const c = text[i];
        if (c === '{') {
            i++; blank();
            if (text[i] === '}') { i++; return; }
            for (;;) {
                blank(); string(); blank(); expect(':'); value(); blank();
                if (text[i] === ',') { i++; continue; }
                expect('}');
                return;
            }
        }
        if (c === '[') {
            i++; blank();
            if (text[i] === ']') { i++; return; }
            for (;;) {
                value(); blank();
                if (text[i] === ',') { i++; continue; }
                expect(']');
                return;
            }
        }
        if (c === '"') return string();
        if (c === '-' || (c >= '0' && c <= '9')) return number();
        for (const word of ['true', 'false', 'null'])
            if (text.startsWith(word, i)) { i += word.length; return; }
        unexpected();
    };
    try {
        value(); blank();
        if (i < n) unexpected();
        return { at: 0, message: 'Unexpected token in JSON' };
    } catch (stopped) {
        if (stopped instanceof RangeError) // nested deeper than the scan's stack
            return { at: 0, message: stopped.message };
        return stopped;
    }
}

function lineAndColumn(text, at) {
    let line = 1, start = 0;
    for (let i = 0; i < at; i++) {
        const c = text[i];
        if (c === '\r' && text[i + 1] === '\n') continue;
        if (c === '\n' || c === '\r' || c === '\u2028' || c === '\u2029') { line++; start = i + 1; }
    }
    return { line, column: at - start };
}

const checks = { classic: checkClassic, module: checkModule, function: checkFunction, json: checkJson };

// Older engines (node 18, Debian 12's) leave out what newer ones name in two
// messages: the unexpected identifier, and the flags of an invalid regular
// expression. Both are the token the error marks, so the marks read alike
// whichever node Debian has.
function asNewerEngines(error, text) {
    const head = 'SyntaxError: Invalid regular expression: ';
    const identifier = error && error.message === 'SyntaxError: Unexpected identifier';
    if (!error || !(identifier || error.message.startsWith(head)) || error.column < 0 || error.length <= 0)
        return error;
    const start = lineStart(text, error.line);
    if (start < 0)
        return error;
    const token = text.slice(start + error.column, start + error.column + error.length);
    if (identifier) {
        // Named by its value, escapes decoded, as newer engines name it.
        const name = token.replace(/\\u\{([0-9a-fA-F]{1,6})\}|\\u([0-9a-fA-F]{4})/g, (escape, long, short) => {
            const code = parseInt(long || short, 16);
            return code <= 0x10ffff ? String.fromCodePoint(code) : escape;
        });
        if (/^[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*$/u.test(name))
            error.message += ` '${name}'`;
        return error;
    }
    const slash = token.lastIndexOf('/');
    const flags = token.slice(slash + 1);
    if (token[0] === '/' && slash > 0 && /^[a-z]+$/.test(flags)
        && error.message.startsWith(head + token.slice(0, slash + 1) + ': '))
        error.message = head + token + error.message.slice(head.length + slash + 1);
    return error;
}

// Where a line starts, lines ending as JavaScript ends them; -1 past the text.
function lineStart(text, line) {
    const end = /\r\n|[\n\r\u2028\u2029]/g;
    for (let l = 1; l < line; l++)
        if (!end.exec(text))
            return -1;
    return line > 1 ? end.lastIndex : 0;
}

function answer(request) {
    const began = process.hrtime.bigint();
    const results = (request.pieces || []).map((piece) => {
        const check = checks[piece.kind];
        const text = String(piece.text);
        return check ? asNewerEngines(check(text), text) : null;
    });
    const ms = Number(process.hrtime.bigint() - began) / 1e6;
    return { id: request.id, ms, results };
}

process.stdout.write('{"ready":true}\n');
const input = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
input.on('line', (line) => {
    let reply;
    let request = null;
    try {
        request = JSON.parse(line);
        reply = answer(request);
    } catch (error) {
        const id = request && typeof request.id === 'number' ? request.id : null;
        reply = { id, error: String(error && error.message) };
    }
    process.stdout.write(JSON.stringify(reply) + '\n');
});
input.on('close', () => process.exit(0));
