// A stand-in for the desktop's default browser: XDG data and configuration directories naming
// "fake-browser.desktop" as the program for http and https, which writes each address it is given to a file.
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WAIT_MS } from '../../support/waits';

export interface FakeBrowser {
	dir: string;
	/** The file that receives one address a line. */
	opened: string;
	/** The launch environment that makes it the default browser (in front of the system's directories). */
	env: Record<string, string>;
	/** The addresses given so far, once there are `count` of them. */
	addresses(count: number): Promise<string[]>;
	remove(): Promise<void>;
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

export async function fakeBrowser(): Promise<FakeBrowser> {
	const dir = await mkdtemp(join(tmpdir(), 'kestrova-browser-'));
	const opened = join(dir, 'opened');
	const record = join(dir, 'record');
	await writeFile(record, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
	await chmod(record, 0o755);
	await mkdir(join(dir, 'share', 'applications'), { recursive: true });
	await writeFile(
		join(dir, 'share', 'applications', 'fake-browser.desktop'),
		[
			'[Desktop Entry]',
			'Type=Application',
			'Name=Fake Browser',
			`Exec=${record} %u`,
			'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
			''
		].join('\n')
	);
	await mkdir(join(dir, 'config'), { recursive: true });
	await writeFile(
		join(dir, 'config', 'mimeapps.list'),
		'[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n'
	);
	return {
		dir,
		opened,
		env: {
			// The toolkit still needs the system's directories for its own files.
			XDG_DATA_DIRS: `${join(dir, 'share')}:${process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share'}`,
			XDG_CONFIG_DIRS: `${join(dir, 'config')}:${process.env.XDG_CONFIG_DIRS || '/etc/xdg'}`
		},
		async addresses(count) {
			for (let waited = 0; waited < WAIT_MS; waited += 100) {
				const lines = (await readFile(opened, 'utf8').catch(() => '')).split('\n').filter(Boolean);
				if (lines.length >= count) return lines;
				await sleep(100);
			}
			throw new Error(`the browser was not given ${count} addresses`);
		},
		remove: () => rm(dir, { recursive: true, force: true })
	};
}
