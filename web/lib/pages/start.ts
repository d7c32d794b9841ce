// What the application does at every start, before any page of its own shows: look for a newer version and install
// it, then find out whether a customer is signed in. The start page shows each status text in its Loader.
import type { CustomerRecord } from '$lib/shop/storefront';
import type { DownloadEvent, UpdateInfo } from '$lib/host/updater';
import { signInFailureText } from './sign-in';

export const startStatus = {
	checkingUpdates: 'Checking for updates...',
	updateAvailable: 'Update available',
	downloading: 'Downloading update...',
	relaunching: 'Relaunching the app...',
	updateFailed: 'Failed to update...',
	checkingLogin: 'Checking Login status...'
} as const;

/** How long "Failed to update..." stays before the sign-in check, long enough to read it. */
export const UPDATE_FAILED_HOLD_MS = 3000;

/**
 * How long the start waits for the update check's answer. The check is optional: against a silent release server
 * the sign-in page must not wait out the host's whole transfer limit first. A later answer is left unused.
 */
export const UPDATE_CHECK_BOUND_MS = 8000;

/**
 * Where the start ends: a route (with the `notice` that the sign-in page shows when the sign-in could not be checked
 * at all), or nowhere when the application is being relaunched into its new version.
 */
export type StartOutcome = { route: '/app' } | { route: '/login'; notice?: string } | { route: null; relaunched: true };

export interface StartSteps {
	checkForUpdate(): Promise<UpdateInfo>;
	downloadAndInstall(rid: number, onEvent: (event: DownloadEvent) => void): Promise<void>;
	/** Starts the application anew; the running instance ends, so it settles only when that failed. */
	relaunch(): Promise<void>;
	customer(): Promise<CustomerRecord | null>;
	status(text: string): void;
	/** Resolves after `ms` milliseconds. */
	wait(ms: number): Promise<void>;
	/** Resolves after `ms` milliseconds: the bound of a wait. */
	deadline(ms: number): Promise<void>;
}

/** The update check's answer, or a failure when none came within its bound. */
async function boundedCheck(steps: StartSteps): Promise<UpdateInfo> {
	let answered = false;
	const check = steps.checkForUpdate().finally(() => (answered = true));
	const gaveUp = steps.deadline(UPDATE_CHECK_BOUND_MS).then(() => {
		if (answered) return check;
		console.warn(`The update check gave no answer within ${UPDATE_CHECK_BOUND_MS} ms: the start goes on`);
		throw new Error('the update check gave no answer in time');
	});
	return Promise.race([check, gaveUp]);
}

/** True when the new version was installed and the relaunch asked for. */
async function update(steps: StartSteps): Promise<boolean> {
	let found: UpdateInfo;
	try {
		steps.status(startStatus.checkingUpdates);
		found = await boundedCheck(steps);
	} catch {
		// No release description (offline, or none published): the start goes on as if nothing were newer.
		return false;
	}
	if (!found.available || found.rid === null) return false;
	console.log(found);
	try {
		steps.status(startStatus.updateAvailable);
		steps.status(startStatus.downloading);
		await steps.downloadAndInstall(found.rid, (event) => console.log(event));
		steps.status(startStatus.relaunching);
		await steps.relaunch();
		return true;
	} catch (error) {
		console.error(error);
		steps.status(startStatus.updateFailed);
		await steps.wait(UPDATE_FAILED_HOLD_MS);
		return false;
	}
}

/**
 * Runs the update check (and install) and then the sign-in check, one after the other, and says where to go. A
 * successful install relaunches the application, so the result of this run is never used then.
 */
export async function runStart(steps: StartSteps): Promise<StartOutcome> {
	if (await update(steps)) return { route: null, relaunched: true };
	steps.status(startStatus.checkingLogin);
	try {
		return (await steps.customer()) ? { route: '/app' } : { route: '/login' };
	} catch (error) {
		console.error(error);
		return { route: '/login', notice: signInFailureText(error) };
	}
}
