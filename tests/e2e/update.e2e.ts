// The update at every start, through the real window against a local release server: nothing newer, a release whose
// signature does not verify, a check that never gets an answer while the window is closed, and a newer release
// installed over the executable the app was started from, after which the restart runs the new build, which reaps
// the web engine processes the build before left. The release server holds its answers back until the test has seen
// the page's step it waits for, so no step races the machine's speed.
import { copyFile, mkdir, mkdtemp, readFile, readlink, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTestAuthority, type TestAuthority } from '../fakes/certs';
import { executable, launchApp, WAIT_MS, type App } from './harness';
import { processTable } from './support/driver';
import { requireFakesBuild } from './support/fake-settings';
import { shellWriteWhole, waitForFile } from './support/files';
import { pathOf, watchLoader } from './support/pages';
import {
	gate,
	releaseDescription,
	signedArchive,
	startReleaseServer,
	type ReleaseServer,
	type SignedArchive
} from './support/release-server';

const secretKey = process.env.KESTROVA_E2E_UPDATE_KEY ?? '';

/** The children of process `pid`. */
const childrenOf = async (pid: number) => (await processTable()).filter((entry) => entry.ppid === pid);

requireFakesBuild();

describe('the update at the start', () => {
	let authority: TestAuthority;
	let release: ReleaseServer;
	let signed: SignedArchive;
	let dir: string;
	let app: App | undefined;

	beforeAll(async () => {
		authority = await makeTestAuthority();
		[release, signed] = await Promise.all([
			startReleaseServer(authority),
			signedArchive('#!/bin/sh\necho "the next version"\n', secretKey)
		]);
	});

	afterAll(async () => {
		await release?.close();
		await authority?.remove();
	});

	beforeEach(async () => {
		dir = await mkdtemp(join(tmpdir(), 'kestrova-bundle-'));
		release.requests.length = 0;
	});

	afterEach(async () => {
		await app?.stop();
		app = undefined;
		await rm(dir, { recursive: true, force: true });
	});

	describe('installing over a file of the test', () => {
		let installed: string;

		beforeEach(async () => {
			installed = join(dir, 'kestrova-desktop-syncer');
			await writeFile(installed, 'the running version');
		});

		const launch = async () => {
			app = await launchApp({ SSL_CERT_FILE: authority.caFile, KESTROVA_UPDATE_INSTALL_PATH: installed });
			return app;
		};

		it('goes on to the sign-in check when nothing is newer', async () => {
			const checking = gate();
			release.answer = () => ({
				status: 200,
				body: releaseDescription('0.0.5', signed.signature),
				after: checking.opened
			});
			const { browser } = await launch();

			const shown = await watchLoader(
				browser,
				() => browser.execute(() => location.pathname === '/login'),
				WAIT_MS,
				(text) => {
					if (text === 'CHECKING FOR UPDATES...') checking.open();
				}
			);

			expect(shown[0]).toBe('CHECKING FOR UPDATES...');
			expect(shown).not.toContain('UPDATE AVAILABLE');
			expect(release.requests).toEqual(['/version.json']);
			expect(await readFile(installed, 'utf8')).toBe('the running version');
		});

		it('keeps the running version when the signature does not verify, and goes on to the sign-in check', async () => {
			const other = await signedArchive('#!/bin/sh\necho "something else"\n', secretKey);
			const checking = gate();
			release.answer = (path) =>
				path === '/version.json'
					? { status: 200, body: releaseDescription('0.0.6', other.signature), after: checking.opened }
					: { status: 200, body: signed.archive };
			const { browser } = await launch();

			const shown = await watchLoader(
				browser,
				async () => (await pathOf(browser)) === '/login',
				WAIT_MS,
				(text) => {
					if (text === 'CHECKING FOR UPDATES...') checking.open();
				}
			);

			expect(shown.slice(-2)).toEqual(['FAILED TO UPDATE...', 'CHECKING LOGIN STATUS...']);
			expect(release.requests).toEqual(['/version.json', '/release.tar.gz']);
			expect(await readFile(installed, 'utf8')).toBe('the running version');
			await app!.screenshot('pages-update-refused');
		});

		it('ends with status 0 when the window is closed while the update check gets no answer', async () => {
			release.answer = () => ({ status: 200, after: new Promise(() => {}) });
			const { browser } = await launch();
			await release.requested('/version.json');
			await watchLoader(browser, (seen) => seen.includes('CHECKING FOR UPDATES...'));

			// The page's close button; the session ends with the window, so the driver may report the click as lost.
			const closed = Date.now();
			await browser
				.$('button[aria-label="Close"]')
				.click()
				.catch(() => {});
			expect(await app!.exitStatus()).toBe(0);
			// A generous bound, far below the 30 s for which a stalled transfer would hold the exit.
			expect(Date.now() - closed).toBeLessThan(20_000);
		});
	});

	it('installs a newer release over the executable it was started from, and the restart runs the new build', async () => {
		// An installed copy of the app, as in {prefix}/bin, and no override of where the update goes.
		const bin = join(dir, 'bin');
		const started = join(bin, 'kestrova-desktop-syncer');
		await mkdir(bin);
		await copyFile(executable, started);
		const marker = join(dir, 'the-next-version-ran');
		const newBuild = `#!/bin/sh\n${shellWriteWhole('the next version', marker)}\n`;
		const next = await signedArchive(newBuild, secretKey);
		const [checking, downloading] = [gate(), gate()];
		release.answer = (path, n) =>
			path === '/version.json'
				? n === 1
					? { status: 200, body: releaseDescription('0.0.6', next.signature), after: checking.opened }
					: { status: 204 }
				: { status: 200, body: next.archive, after: downloading.opened };
		app = await launchApp({ SSL_CERT_FILE: authority.caFile }, { executable: started });
		const { browser } = app;

		// Each answer is held back until the page has shown its step; the archive's until the picture is taken.
		const shown = await watchLoader(
			browser,
			(seen) => seen.includes('DOWNLOADING UPDATE...'),
			WAIT_MS,
			(text) => {
				if (text === 'CHECKING FOR UPDATES...') checking.open();
			}
		);
		await release.requested('/release.tar.gz');
		expect(shown).toEqual(['CHECKING FOR UPDATES...', 'DOWNLOADING UPDATE...']);
		await app.screenshot('pages-update-downloading');
		downloading.open();

		// The restarted process is the new build, which leaves its marker and ends; the old build would ask again.
		const ranOld = release.requested('/version.json', 2).then(() => {
			throw new Error(`the restart ran the old build: ${release.requests.join(' ')}`);
		});
		expect(await Promise.race([waitForFile(marker, WAIT_MS, 'the new build did not run'), ranOld])).toBe(
			'the next version\n'
		);
		expect(await app.exitStatus()).toBe(0);
		expect(await readFile(started, 'utf8')).toBe(newBuild);
		expect(release.requests).toEqual(['/version.json', '/release.tar.gz']);
	});

	it('reaps the web engine processes of the build before once the restart runs the new one', async () => {
		// The new build is the app itself again, started in place of the update's script (exec keeps the process).
		const bin = join(dir, 'bin');
		const started = join(bin, 'kestrova-desktop-syncer');
		await mkdir(bin);
		await copyFile(executable, started);
		const real = await realpath(executable);
		const next = await signedArchive(`#!/bin/sh\nexec '${real}' "$@"\n`, secretKey);
		const downloading = gate();
		release.answer = (path, n) =>
			path === '/version.json'
				? n === 1
					? { status: 200, body: releaseDescription('0.0.6', next.signature) }
					: { status: 204 }
				: { status: 200, body: next.archive, after: downloading.opened };
		app = await launchApp({ SSL_CERT_FILE: authority.caFile }, { executable: started });
		const pid = Number(await waitForFile(join(app.home, 'app-pid'), WAIT_MS, 'the app did not start'));

		// While the archive is held back, the build before runs with its web engine processes.
		await release.requested('/release.tar.gz');
		const before = (await childrenOf(pid)).map((child) => child.pid);
		expect(before).not.toEqual([]);
		downloading.open();

		// The restarted app asks for the version again once its page runs: by then it has its own web process. The
		// processes of the build before end as their host went away; they must not stay as zombies.
		await release.requested('/version.json', 2);
		await vi.waitFor(
			async () =>
				expect((await childrenOf(pid)).filter((child) => before.includes(child.pid) || child.state === 'Z')).toEqual([]),
			{ timeout: WAIT_MS, interval: 100 }
		);
		expect(await readlink(`/proc/${pid}/exe`)).toBe(real);
	});
});
