// Files that processes outside the test leave behind as signals: waited for by watching their directory, so the
// wait ends when the file appears, however slow the machine. Writers make them whole (written beside, then renamed).
import { watch } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { basename, dirname } from 'node:path';

/** Resolves with the content of `file` once it exists; fails after `timeoutMs` naming `what`. */
export function waitForFile(file: string, timeoutMs: number, what: string): Promise<string> {
	return new Promise((done, fail) => {
		let finished = false;
		const finish = (error: Error | null, text = '') => {
			if (finished) return;
			finished = true;
			watcher.close();
			clearTimeout(timer);
			if (error) fail(error);
			else done(text);
		};
		const check = () => readFile(file, 'utf8').then((text) => finish(null, text), () => {});
		// Watching starts before the first look, so a file made in between is seen by one or the other.
		const watcher = watch(dirname(file), (_event, name) => {
			if (name === basename(file)) void check();
		});
		watcher.on('error', (error) => finish(error));
		const timer = setTimeout(() => finish(new Error(`${what}: nothing after ${timeoutMs} ms`)), timeoutMs);
		void check();
	});
}

/** A shell command that writes `text` into `file` whole: into a file beside it first, then renamed. */
export const shellWriteWhole = (text: string, file: string) =>
	`printf '%s\\n' "${text}" > "${file}.part" && mv "${file}.part" "${file}"`;
