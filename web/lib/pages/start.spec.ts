import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdateInfo } from '$lib/host/updater';
import type { CustomerRecord } from '$lib/shop/storefront';
import { runStart, type StartSteps } from './start';

const customer: CustomerRecord = { displayName: 'Dana', email: 'demo@example.com', id: '1', firstName: null, lastName: null };
const newer: UpdateInfo = { available: true, rid: 4, currentVersion: '0.0.5', version: '0.0.6', date: null, body: null };
const none: UpdateInfo = { available: false, rid: null, currentVersion: '0.0.5', version: '0.0.5', date: null, body: null };
const fail = () => Promise.reject(new Error('boom'));

function steps(overrides: Partial<StartSteps>) {
	const statuses: string[] = [];
	const calls: string[] = [];
	const all: StartSteps = {
		checkForUpdate: async () => none,
		async downloadAndInstall(rid, onEvent) {
			calls.push(`install ${rid}`);
			onEvent({ event: 'Started', data: { contentLength: 1 } });
		},
		async relaunch() {
			calls.push('relaunch');
		},
		async customer() {
			calls.push('customer');
			return customer;
		},
		status: (text) => void statuses.push(text),
		wait: async (ms) => void statuses.push(`(${ms} ms)`),
		deadline: () => new Promise(() => {}),
		...overrides
	};
	return { all, statuses, calls };
}

describe('the start sequence', () => {
	afterEach(() => {
		vi.restoreAllMocks();
	});

	const updates = 'Checking for updates...';
	const signIn = 'Checking Login status...';
	const failed = 'Failed to update...';
	it.each([
		['nothing newer, signed in', {}, [updates, signIn], { route: '/app' }],
		['nothing newer, not signed in', { customer: async () => null }, [updates, signIn], { route: '/login' }],
		['the check fails: no message, sign-in check follows', { checkForUpdate: fail }, [updates, signIn], { route: '/app' }],
		[
			'a newer release is installed and the app relaunched',
			{ checkForUpdate: async () => newer },
			[updates, 'Update available', 'Downloading update...', 'Relaunching the app...'],
			{ route: null, relaunched: true }
		],
		[
			'the install fails: the old version goes on to the sign-in check once the failure could be read',
			{ checkForUpdate: async () => newer, downloadAndInstall: fail },
			[updates, 'Update available', 'Downloading update...', failed, '(3000 ms)', signIn],
			{ route: '/app' }
		],
		[
			'the relaunch fails',
			{ checkForUpdate: async () => newer, relaunch: fail },
			[updates, 'Update available', 'Downloading update...', 'Relaunching the app...', failed, '(3000 ms)', signIn],
			{ route: '/app' }
		]
	] as const)('%s', async (_name, overrides, statuses, outcome) => {
		vi.spyOn(console, 'log').mockImplementation(() => {});
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const run = steps(overrides as Partial<StartSteps>);

		expect(await runStart(run.all)).toEqual(outcome);
		expect(run.statuses).toEqual(statuses);
	});

	it('installs the release it found and never checks the sign-in before relaunching', async () => {
		vi.spyOn(console, 'log').mockImplementation(() => {});
		const run = steps({ checkForUpdate: async () => newer });

		await runStart(run.all);

		expect(run.calls).toEqual(['install 4', 'relaunch']);
	});

	it('writes an install failure to the console, and shows only the fixed text', async () => {
		vi.spyOn(console, 'log').mockImplementation(() => {});
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const failure = new Error('signature mismatch');
		const run = steps({ checkForUpdate: async () => newer, downloadAndInstall: () => Promise.reject(failure) });

		await runStart(run.all);

		expect(errors).toHaveBeenCalledWith(failure);
		expect(run.statuses.join()).not.toContain('signature');
	});

	it.each([
		['the account shop cannot be reached', fail, 'Could not reach the account service, try again'],
		[
			"the desktop's keyring cannot be reached",
			() => Promise.reject('"credential store unavailable: The name org.freedesktop.secrets was not provided"'),
			"The desktop's keyring is unavailable, unlock or start it and try again"
		]
	])('goes to the sign-in page with what failed when %s', async (_name, customer, notice) => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const run = steps({ customer });

		expect(await runStart(run.all)).toEqual({ route: '/login', notice });
		expect(errors).toHaveBeenCalledTimes(1);
	});

	it('gives up waiting for the update check at its own bound and checks the sign-in', async () => {
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		let giveUp!: () => void;
		const bounds: number[] = [];
		const run = steps({
			checkForUpdate: () => new Promise(() => {}),
			deadline: (ms) => {
				bounds.push(ms);
				return new Promise((done) => (giveUp = done));
			}
		});

		const started = runStart(run.all);
		await vi.waitFor(() => expect(giveUp).toBeDefined());
		expect(run.calls).toEqual([]);
		giveUp();

		expect(await started).toEqual({ route: '/app' });
		expect(bounds).toEqual([8000]);
		expect(run.statuses).toEqual([updates, signIn]);
	});

	it('runs the sign-in check only after the update check has answered', async () => {
		let answer!: (info: UpdateInfo) => void;
		const run = steps({ checkForUpdate: () => new Promise((done) => (answer = done)) });

		const started = runStart(run.all);
		await Promise.resolve();
		expect(run.calls).toEqual([]);
		answer(none);
		await started;

		expect(run.calls).toEqual(['customer']);
	});
});
