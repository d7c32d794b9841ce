// The update at every start, through the real window against a local release server: nothing newer, a newer
// release installed and the app relaunched, a release whose signature does not verify, and a server that never
// answers while the window is closed. The install goes to a
// file of the test (KESTROVA_UPDATE_INSTALL_PATH), never over the executable.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { makeTestAuthority, type TestAuthority } from '../fakes/certs';
import { launchApp, type App } from './harness';
import { builtAgainstFakes } from './support/fake-settings';
import { pathOf, waitForPath, waitForText, watchLoader } from './support/pages';
import { releaseDescription, signedArchive, startReleaseServer, type ReleaseServer, type SignedArchive } from './support/release-server';

const run = promisify(execFile);
const secretKey = process.env.KESTROVA_E2E_UPDATE_KEY ?? '';
const NEW_BUILD = '#!/bin/sh\necho "the next version"\n';

describe.skipIf(!builtAgainstFakes() || !secretKey)('the update at the start', () => {
	let authority: TestAuthority;
	let release: ReleaseServer;
	let signed: SignedArchive;
	let dir: string;
	let installed: string;
	let app: App | undefined;

	beforeAll(async () => {
		authority = await makeTestAuthority();
		[release, signed] = await Promise.all([startReleaseServer(authority), signedArchive(NEW_BUILD, secretKey)]);
	});

	afterAll(async () => {
		await release?.close();
		if (authority) await rm(authority.dir, { recursive: true, force: true });
	});

	beforeEach(async () => {
		dir = await mkdtemp(join(tmpdir(), 'kestrova-bundle-'));
		installed = join(dir, 'kestrova-desktop-syncer');
		await writeFile(installed, 'the running version');
		release.requests.length = 0;
	});

	afterEach(async () => {
		await app?.stop();
		app = undefined;
		await rm(dir, { recursive: true, force: true });
	});

	const launch = async () => {
		app = await launchApp({ SSL_CERT_FILE: authority.caFile, KESTROVA_UPDATE_INSTALL_PATH: installed });
		return app;
	};

	it('goes on to the sign-in check when nothing is newer', async () => {
		release.answer = () => ({ status: 200, body: releaseDescription('0.0.5', signed.signature), delayMs: 1500 });
		const { browser } = await launch();

		const shown = await watchLoader(browser, async () => (await pathOf(browser)) === '/login');

		expect(shown[0]).toBe('CHECKING FOR UPDATES...');
		expect(shown).not.toContain('UPDATE AVAILABLE');
		expect(release.requests).toEqual(['/version.json']);
		expect(await readFile(installed, 'utf8')).toBe('the running version');
	});

	it('keeps the running version when the signature does not verify, and goes on to the sign-in check', async () => {
		const other = await signedArchive('#!/bin/sh\necho "something else"\n', secretKey);
		release.answer = (path) =>
			path === '/version.json'
				? { status: 200, body: releaseDescription('0.0.6', other.signature) }
				: { status: 200, body: signed.archive };
		const { browser } = await launch();

		await waitForPath(browser, '/login');

		expect(release.requests).toEqual(['/version.json', '/release.tar.gz']);
		expect(await readFile(installed, 'utf8')).toBe('the running version');
		await app!.screenshot('pages-update-refused');
	});

	it('ends with status 0 when the window is closed while the update check gets no answer', async () => {
		release.answer = () => ({ status: 200, hold: true });
		const { browser } = await launch();
		for (let waited = 0; release.requests.length < 1; waited += 100) {
			if (waited > 20_000) throw new Error('the start page did not check for updates');
			await new Promise((done) => setTimeout(done, 100));
		}
		await waitForText(browser, 'body', /CHECKING FOR UPDATES\.\.\./);

		// The page's close button; the session ends with the window, so the driver may report the click as lost (and
		// answers it only once the process has ended).
		const closed = Date.now();
		await browser
			.$('button[aria-label="Close"]')
			.click()
			.catch(() => {});
		expect(await app!.exitStatus(15_000)).toBe(0);
		// A generous bound, far below the 30 s for which a stalled transfer would hold the exit.
		expect(Date.now() - closed).toBeLessThan(20_000);
	});

	it('installs a newer release and relaunches the app, which then finds nothing newer', async () => {
		// The archive is sent once the download has been seen and pictured, however long that takes.
		let sendArchive = () => {};
		const pictured = new Promise<void>((done) => (sendArchive = done));
		release.answer = (path, n) =>
			path === '/version.json'
				? n === 1
					? { status: 200, body: releaseDescription('0.0.6', signed.signature) }
					: { status: 204 }
				: { status: 200, body: signed.archive, after: pictured };
		const { browser } = await launch();

		const shown = await watchLoader(browser, async () => release.requests.length >= 2, 20_000);
		expect(shown).toContain('DOWNLOADING UPDATE...');
		await app!.screenshot('pages-update-downloading');
		sendArchive();

		// The relaunched process asks again; the session of the first one ends with it.
		for (let waited = 0; release.requests.length < 3; waited += 100) {
			if (waited > 20_000) throw new Error(`no check after the relaunch: ${release.requests.join(' ')}`);
			await new Promise((done) => setTimeout(done, 100));
		}
		expect(release.requests).toEqual(['/version.json', '/release.tar.gz', '/version.json']);
		expect(await readFile(installed, 'utf8')).toBe(NEW_BUILD);

		// The relaunched window is no WebDriver's: quit it from the keyboard, as a user would (the window sits in
		// the middle of the 1280 x 800 screen, and the keyboard goes to the window under the pointer).
		await new Promise((done) => setTimeout(done, 2000));
		await run('xdotool', ['mousemove', '640', '400']);
		await run('xdotool', ['key', 'ctrl+q']);
		expect(await app!.exitStatus(15_000)).toBe(0);
	});
});
