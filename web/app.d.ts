import type { CallbackKey, KestrovaBridge } from '$lib/host/types';

declare global {
	// See https://svelte.dev/docs/kit/types#app.d.ts
	namespace App {
		/** Carried by a navigation: the start page says why the sign-in could not be checked. */
		interface PageState {
			notice?: string;
		}
	}

	interface Window {
		/** The host's bridge; present in every page the host serves, absent in a plain browser. */
		__KESTROVA__?: KestrovaBridge;
		/** The host's transport, installed by a second injected script. Only the bridge uses it. */
		__KESTROVA_IPC__?: (message: unknown) => void;
		/** Callback entries registered through `transformCallback`, called by the host by number. */
		[key: CallbackKey]: ((response: unknown) => void) | undefined;
	}
}

export {};
