// Auto-sync of one site: the site's sync repeated on a timer while the application runs, `intervalMinutes` after
// the end of each run, behind a status-bar icon and with desktop notifications. Started per site (own icon, window
// hidden) or as part of a global start (see global-auto-sync.ts), stopped by a click on the icon or a disable. A
// site runs on one timer at a time. Signing out ends it for good: the run under way sends nothing more, no run
// follows, nothing more is announced.
import { sendNotification } from '$lib/host/notification';
import type { TrayIcon } from '$lib/host/tray';
import { hide, show } from '$lib/host/window';
import { CatalogueClient } from '$lib/shop/catalogue-client';
import { accountSignal } from '$lib/shop/sign-out';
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

// The controller that runs each site, by site id: starting another controller of the same site (a second per-site
// start, or a per-site and a global one) stops the one before, so a site never runs on two timers.
const runningSites = new Map<string, AutoSyncStore>();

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
	/** The run under way: a start or a timer that comes meanwhile joins it rather than running the site twice. */
	#run: Promise<void> | null = null;
	/**
	 * The account the controller was made for, aborted when it signs out: the run under way ends, nothing more
	 * runs, and the controller never starts again.
	 */
	readonly #account: AbortSignal;

	constructor(
		storefront: CatalogueClient,
		wfSite: WebflowSite,
		name: string,
		notify: boolean,
		intervalMinutes: number,
		account: AbortSignal = accountSignal()
	) {
		this.#storefront = storefront;
		this.wfSite = wfSite;
		this.name = name;
		this.#notify = notify;
		this.#intervalMinutes = intervalMinutes;
		this.#account = account;
		// Sign-out: disabled, the run under way ended (it has the signal), the icon removed; the window stays.
		account.addEventListener('abort', () => this.#stop(), { once: true });
	}

	/**
	 * The per-site start: its own icon, the window hidden, the start announced when notifications are allowed and
	 * on; resolves when the first run has ended. After a sign-out (even one that came while the icon was being
	 * made) nothing is shown or hidden and nothing runs.
	 */
	async enableAutoSync(): Promise<void> {
		if (this.#account.aborted) return;
		this.#enabled = true;
		const icon = await createStatusIcon(this.name, `Disable autosync for ${this.name}`, () => this.#iconClicked());
		if (this.#account.aborted || !this.#enabled) {
			startUnawaited(icon.close());
			return;
		}
		this.#takeSite();
		this.#icon = icon;
		startUnawaited(hide());
		if ((await notificationsAllowed()) && this.#notify) {
			sendNotification({ title: notificationText.siteEnabledTitle(this.name), body: notificationText.siteEnabledBody });
		}
		await this.autoSync();
	}

	/**
	 * The start of this site within a global start: after `delaySteps` × 36 s, unless disabled meanwhile (or by a
	 * later start of this controller); resolves when the first run has ended. No icon, window or permission step:
	 * the global start does those once.
	 */
	async enableAutoSyncGlobal(delaySteps = 0, intervalMinutes = 5, notify = true): Promise<void> {
		if (this.#account.aborted) return;
		this.#cancelPendingStart();
		const pending: PendingStart = { cancelled: false };
		this.#pendingStart = pending;
		await sleep(delaySteps * START_STEP_MS);
		if (pending.cancelled || this.#account.aborted) return;
		this.#pendingStart = null;
		this.#enabled = true;
		this.#takeSite();
		this.#intervalMinutes = intervalMinutes;
		this.#notify = notify;
		await this.autoSync();
	}

	/** Stops the controller: no further run, a pending start cancelled. A run under way finishes and arms nothing. */
	async disableAutoSyncGlobal(): Promise<void> {
		const timer = this.#timer;
		this.#disable();
		if (timer !== null) console.log(`Cleared timeout ${String(timer)}: ${this.name}`);
	}

	/**
	 * One run, then the next one armed while enabled. A timer armed before is cleared, and a run under way is joined
	 * rather than doubled, so the site keeps one timer whoever calls. A failed run is reported like a completed one
	 * (in a notification when they are on) and the next run is armed all the same, so one failure does not end the
	 * site's auto-sync without a word.
	 */
	autoSync(): Promise<void> {
		this.#clearTimer();
		if (!this.#enabled || this.#account.aborted) return Promise.resolve();
		if (this.#run) return this.#run;
		const run = this.#runOnce().finally(() => {
			if (this.#run === run) this.#run = null;
		});
		this.#run = run;
		return run;
	}

	async #runOnce(): Promise<void> {
		const title = notificationText.runTitle(this.name);
		if (this.#notify) sendNotification({ title, body: notificationText.runStartBody });

		let report: (due: Date) => string;
		const signal = this.#account;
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

	/** This controller runs the site from now on; one that ran it before stops (its icon goes, the window stays). */
	#takeSite(): void {
		const siteId = this.wfSite.siteId;
		const before = runningSites.get(siteId);
		if (before && before !== this) before.#stop();
		runningSites.set(siteId, this);
	}

	#stop(): void {
		this.#disable();
		this.#removeIcon();
	}

	/** Disabled: the armed timer cleared, a pending start cancelled, the site no longer this controller's. */
	#disable(): void {
		this.#enabled = false;
		this.#cancelPendingStart();
		this.#clearTimer();
		if (runningSites.get(this.wfSite.siteId) === this) runningSites.delete(this.wfSite.siteId);
	}

	#cancelPendingStart(): void {
		if (this.#pendingStart) this.#pendingStart.cancelled = true;
		this.#pendingStart = null;
	}

	#removeIcon(): void {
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
		this.#stop();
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
