// Auto-sync of one site: the site's sync repeated on a timer while the application runs, `intervalMinutes` after
// the end of each run, behind a status-bar icon and with desktop notifications. Started per site (own icon, window
// hidden) or as part of a global start (see global-auto-sync.ts), stopped by a click on the icon or a disable.
// Signing out ends it: the run under way sends nothing more, no run follows, nothing more is announced.
import { sendNotification } from '$lib/host/notification';
import type { TrayIcon } from '$lib/host/tray';
import { hide, show } from '$lib/host/window';
import { CatalogueClient } from '$lib/shop/catalogue-client';
import { onSignOut } from '$lib/shop/sign-out';
import { sleep } from '$lib/webflow/requests';
import type { WebflowSite } from '$lib/webflow/site';
import { notificationsAllowed, notificationText } from './notifications';
import { failureReason } from './refusals';
import { createStatusIcon } from './status-icon';
import { syncSite } from './sync-site';

const MINUTE_MS = 60 * 1000;
/** A global start spaces the sites' first runs by this many milliseconds per step (two steps per site). */
export const START_STEP_MS = 36_000;

/** Runs a step without waiting for it; a failure is written to the console. */
export function startUnawaited(step: Promise<unknown>): void {
	step.catch((error: unknown) => console.error(error));
}

/** Set while a global start waits out its delay; a disable cancels it. */
interface PendingStart {
	cancelled: boolean;
}

export class AutoSyncStore {
	readonly name: string;
	readonly wfSite: WebflowSite;
	readonly #storefront: CatalogueClient;
	#notify: boolean;
	#intervalMinutes: number;
	#enabled = false;
	#timer: ReturnType<typeof setTimeout> | null = null;
	#pendingStart: PendingStart | null = null;
	#icon: TrayIcon | null = null;
	/** Aborted at sign-out: the run under way ends and nothing more runs. */
	#ending = new AbortController();
	#signOutTaken: (() => void) | null = null;

	constructor(storefront: CatalogueClient, wfSite: WebflowSite, name: string, notify: boolean, intervalMinutes: number) {
		this.#storefront = storefront;
		this.wfSite = wfSite;
		this.name = name;
		this.#notify = notify;
		this.#intervalMinutes = intervalMinutes;
	}

	/**
	 * The per-site start: its own icon, the window hidden, the start announced when notifications are allowed and
	 * on; resolves when the first run has ended.
	 */
	async enableAutoSync(): Promise<void> {
		this.#enabled = true;
		this.#endAtSignOut();
		this.#icon = await createStatusIcon(this.name, `Disable autosync for ${this.name}`, () => this.#iconClicked());
		startUnawaited(hide());
		if ((await notificationsAllowed()) && this.#notify) {
			sendNotification({ title: notificationText.siteEnabledTitle(this.name), body: notificationText.siteEnabledBody });
		}
		await this.autoSync();
	}

	/**
	 * The start of this site within a global start: after `delaySteps` × 36 s, unless disabled meanwhile; resolves
	 * when the first run has ended. No icon, window or permission step: the global start does those once.
	 */
	async enableAutoSyncGlobal(delaySteps = 0, intervalMinutes = 5, notify = true): Promise<void> {
		const pending: PendingStart = { cancelled: false };
		this.#pendingStart = pending;
		this.#endAtSignOut();
		await sleep(delaySteps * START_STEP_MS);
		if (pending.cancelled) return;
		this.#pendingStart = null;
		this.#enabled = true;
		this.#intervalMinutes = intervalMinutes;
		this.#notify = notify;
		await this.autoSync();
	}

	/** Stops the controller: no further run, a pending start cancelled. A run under way finishes and arms nothing. */
	async disableAutoSyncGlobal(): Promise<void> {
		this.#enabled = false;
		if (this.#pendingStart) {
			this.#pendingStart.cancelled = true;
			this.#pendingStart = null;
		}
		if (this.#timer !== null) {
			console.log(`Cleared timeout ${String(this.#timer)}: ${this.name}`);
			this.#clearTimer();
		}
	}

	/**
	 * One run, then the next one armed while enabled. A failed run is reported like a completed one (in a
	 * notification when they are on) and the next run is armed all the same, so one failure does not end the
	 * site's auto-sync without a word.
	 */
	async autoSync(): Promise<void> {
		this.#timer = null;
		if (!this.#enabled) return;
		const title = notificationText.runTitle(this.name);
		if (this.#notify) sendNotification({ title, body: notificationText.runStartBody });

		let report: (due: Date) => string;
		const { signal } = this.#ending;
		try {
			const counters = await syncSite(this.wfSite, this.#storefront, (text) => console.log(text), false, signal);
			report = (due) => notificationText.runSummaryBody(counters, due);
		} catch (error) {
			if (signal.aborted) return;
			console.error(`AutoSync ${this.name}: the sync failed`, error);
			const reason = failureReason(error);
			report = (due) => notificationText.runFailedBody(due, reason);
		}

		if (signal.aborted) return;
		const intervalMs = this.#intervalMinutes * MINUTE_MS;
		if (this.#notify) sendNotification({ title, body: report(new Date(Date.now() + intervalMs)) });
		if (this.#enabled) {
			this.#clearTimer();
			this.#timer = setTimeout(() => startUnawaited(this.autoSync()), intervalMs);
		}
	}

	/** Registers this controller's end at sign-out, once while it is started. */
	#endAtSignOut(): void {
		if (this.#ending.signal.aborted) this.#ending = new AbortController();
		this.#signOutTaken ??= onSignOut(() => this.#signedOut());
	}

	/** Sign-out: disabled, the run under way ended, the icon removed; the window stays as it is. */
	#signedOut(): void {
		this.#signOutTaken?.();
		this.#signOutTaken = null;
		this.#ending.abort();
		startUnawaited(this.disableAutoSyncGlobal());
		const icon = this.#icon;
		this.#icon = null;
		if (icon) startUnawaited(icon.close());
	}

	#clearTimer(): void {
		if (this.#timer !== null) clearTimeout(this.#timer);
		this.#timer = null;
	}

	/** The per-site icon's click: the window shown, auto-sync stopped, the icon removed. A run under way finishes. */
	#iconClicked(): void {
		startUnawaited(show());
		this.#clearTimer();
		this.#enabled = false;
		const icon = this.#icon;
		this.#icon = null;
		if (icon) startUnawaited(icon.close());
	}
}

/**
 * A controller for a site, disabled until started, with a storefront client of its own (so its 15-minute product
 * lists serve only its runs). Sends nothing and reads nothing.
 */
export function createAutoSyncStore(
	shopToken: string,
	shopStore: string,
	wfSite: WebflowSite,
	name: string,
	notify = true,
	intervalMinutes = 5
): AutoSyncStore {
	return new AutoSyncStore(new CatalogueClient(shopToken, shopStore), wfSite, name, notify, intervalMinutes);
}
